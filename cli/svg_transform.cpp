/*
 * Turns the text of a transform attribute into one affine matrix and puts such matrices to use.
 * parseTransformList reads the items from left to right, has itemMatrix build a matrix for each
 * and multiplies them into a running product. transformMaskPath applies a matrix to vertices in
 * place, while shapeTransformFromMatrix splits one into rotation, scale and skew. Throughout, a
 * point (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
 */
#include "cli/svg_transform.h"

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "cli/svg_path_data.h"

namespace phosmira::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansToDegrees = 180.0 / kPi;

double radians(double degrees) { return degrees * kPi / 180.0; }

bool isSpaceOrComma(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ',';
}

// The matrix of one item from its name and arguments, false when the count does not fit.
bool itemMatrix(std::string_view name, const std::vector<double>& v, GroupMatrix& m) {
  const std::size_t n = v.size();
  // The branches below set only the entries they change, so they depend on a default GroupMatrix
  // being the identity.
  m = GroupMatrix{};
  if (name == "matrix" && n == 6) {
    m = GroupMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  } else if (name == "translate" && (n == 1 || n == 2)) {
    m.tx = v[0];
    m.ty = n == 2 ? v[1] : 0.0;
  } else if (name == "scale" && (n == 1 || n == 2)) {
    m.a = v[0];
    m.d = n == 2 ? v[1] : v[0];
  } else if (name == "rotate" && (n == 1 || n == 3)) {
    const double c = std::cos(radians(v[0]));
    const double s = std::sin(radians(v[0]));
    m = GroupMatrix{c, s, -s, c, 0.0, 0.0};
    // rotate(90, 10, 0) has c = 0 and s = 1, giving tx = 10 and ty = -10, so the centre (10, 0)
    // maps to itself.
    if (n == 3) {
      // Rotation about (cx, cy): translate(cx, cy) · rotate · translate(-cx, -cy).
      m.tx = v[1] - c * v[1] + s * v[2];
      m.ty = v[2] - s * v[1] - c * v[2];
    }
  } else if (name == "skewX" && n == 1) {
    m.c = std::tan(radians(v[0]));
  } else if (name == "skewY" && n == 1) {
    m.b = std::tan(radians(v[0]));
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool parseTransformList(std::string_view text, GroupMatrix& matrix) {
  GroupMatrix product;
  std::size_t p = 0;
  const std::size_t n = text.size();
  while (true) {
    while (p < n && isSpaceOrComma(text[p])) ++p;
    // Text that is empty or only separators ends here with the product untouched, and counts as
    // success.
    if (p >= n) break;
    const std::size_t nameStart = p;
    while (p < n && std::isalpha(static_cast<unsigned char>(text[p]))) ++p;
    const std::string_view name = text.substr(nameStart, p - nameStart);
    while (p < n && isSpaceOrComma(text[p]) && text[p] != ',') ++p;
    if (name.empty() || p >= n || text[p] != '(') return false;
    const std::size_t close = text.find(')', p);
    if (close == std::string_view::npos) return false;
    std::vector<double> values;
    if (!parseNumberList(text.substr(p + 1, close - p - 1), values)) return false;
    GroupMatrix item;
    if (!itemMatrix(name, values, item)) return false;
    // Multiplying on the right makes later items act first: translate(10) scale(2) takes x = 1 to
    // 2, then to 12.
    product = composeGroupMatrix(product, item);
    p = close + 1;
  }
  matrix = product;
  return true;
}

void transformMaskPath(testhost::MaskPath& path, const GroupMatrix& m) {
  for (AEGP_MaskVertex& v : path.vertices) {
    const double x = m.a * v.x + m.c * v.y + m.tx;
    const double y = m.b * v.x + m.d * v.y + m.ty;
    const double inX = m.a * v.tan_in_x + m.c * v.tan_in_y;
    const double inY = m.b * v.tan_in_x + m.d * v.tan_in_y;
    const double outX = m.a * v.tan_out_x + m.c * v.tan_out_y;
    const double outY = m.b * v.tan_out_x + m.d * v.tan_out_y;
    // The vertex is replaced only once all six values are ready, since each new coordinate needs
    // both old ones.
    v = AEGP_MaskVertex{x, y, inX, inY, outX, outY};
  }
}

testhost::ShapeTransform shapeTransformFromMatrix(const GroupMatrix& m) {
  // [[a, c], [b, d]] = R(θ) · [[sx, k·sy], [0, sy]]: the first column fixes θ and sx, the second,
  // turned back by θ, gives sy and the shear k = tan(skew).
  testhost::ShapeTransform t;
  t.positionX = m.tx;
  t.positionY = m.ty;
  const double sx = std::hypot(m.a, m.b);
  const double theta = sx > 0.0 ? std::atan2(m.b, m.a) : 0.0;
  const double cs = std::cos(theta);
  const double sn = std::sin(theta);
  const double shear = cs * m.c + sn * m.d;  // k · sy
  // A mirror shows up in this sign, as sx is a length: scale(-1, 1) gives sx = 1, theta = 180
  // degrees and sy = -1.
  const double sy = -sn * m.c + cs * m.d;
  t.rotation = theta * kRadiansToDegrees;
  t.scaleX = sx * 100.0;
  t.scaleY = sy * 100.0;
  t.skew = sy != 0.0 ? std::atan(shear / sy) * kRadiansToDegrees : 0.0;
  return t;
}

}  // namespace phosmira::cli
