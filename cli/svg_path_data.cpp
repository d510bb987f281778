/*
 * Turns SVG text and shape dimensions into Bezier paths. In parsePathData a cursor over the text
 * yields commands and arguments, relative coordinates are made absolute against the builder's
 * current point, and the builder stores every curve as a cubic. The parser and the builder share
 * that current point, so offsets and reflected control points have to be computed before the
 * drawing call that moves it. A subpath reaches the result when a moveto, a closepath or the final
 * take() finishes it. The rectangle and ellipse functions skip the parser and write their vertices
 * directly.
 */
#include "cli/svg_path_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace phosmira::cli {
namespace {

using testhost::MaskPath;

constexpr double kPi = 3.14159265358979323846;
// Tangent length of a cubic quarter circle of radius 1: 4/3 · tan(π/8).
constexpr double kQuarterCircleKappa = 0.5522847498307936;
// A last vertex this close to the start of a closed subpath merges into it.
constexpr double kMergeDistance = 1e-6;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// Plain range tests do not depend on the locale and accept negative char values, which
// std::isdigit does not.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads numbers, flags and command letters of SVG attribute grammars.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }
  // Whitespace with at most one comma in it.
  void skipSeparator() {
    // At most one comma is consumed, so in "1,,2" the second comma is left for the next read,
    // which fails on it.
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == ',') {
      ++pos_;
      skipSpace();
    }
  }
  // Also moves past whitespace, so a position() taken right after it points at the next token; the
  // error positions in parsePathData rely on that.
  bool atEnd() {
    skipSpace();
    return pos_ >= s_.size();
  }
  char peek() {
    skipSpace();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  // Has no bounds check: call it after peek() has returned a real character, which also leaves the
  // cursor on that character.
  void advance() { ++pos_; }
  bool startsNumber() {
    const char c = peek();
    return isDigit(c) || c == '+' || c == '-' || c == '.';
  }
  std::size_t position() const { return pos_; }

  // sign? digits? ('.' digits?)? exponent?, with at least one digit; finite values only.
  bool number(double& value) {
    // On failure the cursor stays at the start of the token and value is untouched, so the caller
    // can report where the bad number begins. The scan stops at the first character that cannot
    // continue the number, which splits "10-5" into 10 and -5, and "1.5.5" into 1.5 and .5.
    skipSpace();
    std::size_t p = pos_;
    const std::size_t n = s_.size();
    if (p < n && (s_[p] == '+' || s_[p] == '-')) ++p;
    std::size_t digits = 0;
    while (p < n && isDigit(s_[p])) ++p, ++digits;
    if (p < n && s_[p] == '.') {
      ++p;
      while (p < n && isDigit(s_[p])) ++p, ++digits;
    }
    if (digits == 0) return false;
    // The exponent is taken when at least one digit follows it; otherwise the "e" stays unread,
    // and "2em" gives 2 with the cursor on "e".
    if (p < n && (s_[p] == 'e' || s_[p] == 'E')) {
      std::size_t q = p + 1;
      if (q < n && (s_[q] == '+' || s_[q] == '-')) ++q;
      if (q < n && isDigit(s_[q])) {
        while (q < n && isDigit(s_[q])) ++q;
        p = q;
      }
    }
    const char* first = s_.data() + pos_;
    const char* last = s_.data() + p;
    if (*first == '+') ++first;  // from_chars takes no plus sign
    double v = 0.0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc{} || end != last || !std::isfinite(v)) return false;
    value = v;
    pos_ = p;
    return true;
  }

  // An arc flag: a single 0 or 1, which may run straight into the next number.
  bool flag(bool& value) {
    skipSpace();
    // Takes exactly one character, where number() would swallow the whole run: in "0110" two flag
    // reads give 0 and 1, and the next number is 10.
    if (pos_ < s_.size() && (s_[pos_] == '0' || s_[pos_] == '1')) {
      value = s_[pos_++] == '1';
      return true;
    }
    return false;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// The four zeros are the incoming and then the outgoing tangent, as offsets from the vertex; zero
// tangents on both ends make a straight segment.
AEGP_MaskVertex corner(double x, double y) { return AEGP_MaskVertex{x, y, 0, 0, 0, 0}; }

// Collects subpaths from drawing commands in absolute coordinates.
class PathBuilder {
 public:
  double x() const { return cx_; }
  double y() const { return cy_; }

  // Finishing comes first because begin() overwrites the subpath being collected.
  void moveTo(double x, double y) {
    finish();
    begin(x, y);
  }
  void lineTo(double x, double y) {
    ensureSubpath();
    current_.vertices.push_back(corner(x, y));
    cx_ = x;
    cy_ = y;
  }
  void cubicTo(double x1, double y1, double x2, double y2, double x, double y) {
    ensureSubpath();
    // The outgoing tangent belongs to the vertex already stored and must be written before
    // push_back, which may reallocate the vector and leave this reference dangling.
    AEGP_MaskVertex& from = current_.vertices.back();
    from.tan_out_x = x1 - from.x;
    from.tan_out_y = y1 - from.y;
    current_.vertices.push_back(AEGP_MaskVertex{x, y, x2 - x, y2 - y, 0, 0});
    cx_ = x;
    cy_ = y;
  }
  void quadTo(double qx, double qy, double x, double y) {
    const double x0 = cx_;
    const double y0 = cy_;
    // Raises the degree: each cubic control point lies two thirds of the way from its end point to
    // the quadratic one. On one axis, start 0, control 3 and end 6 give cubic controls 2 and 4.
    cubicTo(x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), x + 2.0 / 3.0 * (qx - x),
            y + 2.0 / 3.0 * (qy - y), x, y);
  }
  // Endpoint-parameterised elliptical arc, converted to its centre form and cut into cubics of
  // at most 90°. Out-of-range radii are corrected as SVG prescribes.
  void arcTo(double rx, double ry, double rotationDeg, bool largeArc, bool sweep, double x,
             double y) {
    const double x1 = cx_;
    const double y1 = cy_;
    if (x1 == x && y1 == y) return;  // an arc to its own start draws nothing
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0.0 || ry == 0.0) {
      lineTo(x, y);
      return;
    }
    const double phi = std::fmod(rotationDeg, 360.0) * kPi / 180.0;
    const double cphi = std::cos(phi);
    const double sphi = std::sin(phi);
    const double dx2 = (x1 - x) / 2.0;
    const double dy2 = (y1 - y) / 2.0;
    const double x1p = cphi * dx2 + sphi * dy2;
    const double y1p = -sphi * dx2 + cphi * dy2;
    // Above 1 the ellipse is too small to reach both end points, and both radii grow by the square
    // root. Radii of 1 for end points 10 apart give lambda 25, so both become 5.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1.0) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    const double den = rx2 * y1p * y1p + ry2 * x1p * x1p;
    // The clamp to zero matters for radii that just reach: rounding can make the numerator
    // slightly negative, and the square root would then be NaN.
    double coef = den > 0.0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - den) / den)) : 0.0;
    // Two ellipses pass through both end points, and this sign picks the centre. From (10,0) to
    // (0,10) with radii 10, unequal flags put it at (0,0) and equal flags at (10,10).
    if (largeArc == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double centreX = cphi * cxp - sphi * cyp + (x1 + x) / 2.0;
    const double centreY = sphi * cxp + cphi * cyp + (y1 + y) / 2.0;
    const double ux = (x1p - cxp) / rx;
    const double uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx;
    const double vy = (-y1p - cyp) / ry;
    const double theta1 = std::atan2(uy, ux);
    double dtheta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // atan2 gives the angle between -180° and 180°; a full turn is added or removed when its sign
    // disagrees with the sweep flag. In the example centred on (0,0), 90° stays as it is with
    // sweep set and becomes -270° without it.
    if (!sweep && dtheta > 0.0) dtheta -= 2.0 * kPi;
    if (sweep && dtheta < 0.0) dtheta += 2.0 * kPi;

    // Radii, rotation or end points so large that the centre form overflows: the arc degenerates
    // to its chord, as for zero radii.
    if (!std::isfinite(dtheta) || !std::isfinite(theta1) || !std::isfinite(centreX) ||
        !std::isfinite(centreY) || !std::isfinite(rx) || !std::isfinite(ry)) {
      lineTo(x, y);
      return;
    }
    // The small deduction keeps rounding just above a multiple of 90° from adding a piece, and the
    // minimum of 1 avoids dividing by zero for a tiny angle. An arc of -270° gives 3 pieces. The
    // finiteness test has to come before this, since converting NaN to int is undefined.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(dtheta) / (kPi / 2.0) - 1e-9)));
    const double delta = dtheta / pieces;
    // Scales the derivative at each end of a piece to its tangent length; for 90° it equals
    // kQuarterCircleKappa. It takes the sign of delta, so arcs in the negative direction need no
    // separate case.
    const double t = 4.0 / 3.0 * std::tan(delta / 4.0);
    auto point = [&](double a, double& px, double& py) {
      const double ex = rx * std::cos(a);
      const double ey = ry * std::sin(a);
      px = centreX + cphi * ex - sphi * ey;
      py = centreY + sphi * ex + cphi * ey;
    };
    auto derivative = [&](double a, double& dx, double& dy) {
      const double ex = -rx * std::sin(a);
      const double ey = ry * std::cos(a);
      dx = cphi * ex - sphi * ey;
      dy = sphi * ex + cphi * ey;
    };
    for (int i = 0; i < pieces; ++i) {
      const double a0 = theta1 + i * delta;
      const double a1 = a0 + delta;
      double d0x, d0y, d1x, d1y, px, py;
      derivative(a0, d0x, d0y);
      derivative(a1, d1x, d1y);
      if (i + 1 == pieces) {
        px = x;  // end exactly where the command says
        py = y;
      } else {
        point(a1, px, py);
      }
      // Each piece starts at the current point the previous one left, so neighbouring pieces share
      // a vertex.
      cubicTo(cx_ + t * d0x, cy_ + t * d0y, px - t * d1x, py - t * d1y, px, py);
    }
  }
  void close() {
    if (!open_) return;
    auto& v = current_.vertices;
    if (v.size() >= 2 && std::fabs(v.back().x - v.front().x) <= kMergeDistance &&
        std::fabs(v.back().y - v.front().y) <= kMergeDistance) {
      // The curve arriving at the dropped vertex now ends at the first one, so its incoming
      // tangent must move there or the closing segment would change shape.
      v.front().tan_in_x = v.back().tan_in_x;
      v.front().tan_in_y = v.back().tan_in_y;
      v.pop_back();
    }
    current_.closed = true;
    finish();
    // After closepath the current point is the subpath's start, which is where a following
    // relative command or a new implicit subpath begins.
    cx_ = sx_;
    cy_ = sy_;
  }
  std::vector<MaskPath> take() {
    finish();
    return std::move(done_);
  }

 private:
  void begin(double x, double y) {
    current_ = MaskPath{};
    current_.closed = false;
    current_.vertices.push_back(corner(x, y));
    open_ = true;
    cx_ = sx_ = x;
    cy_ = sy_ = y;
  }
  // A drawing command right after closepath starts a new subpath at the same start point.
  void ensureSubpath() {
    if (!open_) begin(cx_, cy_);
  }
  void finish() {
    // The move leaves current_ unusable until begin() resets it; clearing open_ makes
    // ensureSubpath() do that before the next vertex is added.
    if (open_ && current_.vertices.size() >= 2) done_.push_back(std::move(current_));
    open_ = false;
  }

  std::vector<MaskPath> done_;
  MaskPath current_;
  bool open_ = false;
  double cx_ = 0.0, cy_ = 0.0;  // current point
  double sx_ = 0.0, sy_ = 0.0;  // start of the subpath
};

// Also serves as the test for a known command: -1 means unknown, while 0 is a valid command
// without arguments.
int argumentCount(char command) {
  switch (command) {
    case 'M': case 'm': case 'L': case 'l': case 'T': case 't': return 2;
    case 'H': case 'h': case 'V': case 'v': return 1;
    case 'C': case 'c': return 6;
    case 'S': case 's': case 'Q': case 'q': return 4;
    case 'A': case 'a': return 7;
    case 'Z': case 'z': return 0;
    default: return -1;
  }
}

}  // namespace

PathData parsePathData(std::string_view d) {
  Scanner scan(d);
  PathBuilder path;
  PathData result;
  auto fail = [&](std::size_t position, const std::string& what) {
    result.subpaths.clear();
    result.error = "bad path data at character " + std::to_string(position + 1) + ": " + what;
    return result;
  };

  char command = '\0';
  // Second control point of the last cubic and control point of the last quadratic, for the
  // smooth commands; valid only right after a command of the same kind.
  double lastCubicX = 0, lastCubicY = 0, lastQuadX = 0, lastQuadY = 0;
  bool haveCubic = false, haveQuad = false;

  while (!scan.atEnd()) {
    const std::size_t at = scan.position();
    const char c = scan.peek();
    // A number here repeats the previous command with new arguments, so command is left as it is.
    // A comma goes the same way and then fails as a missing number or under one of the checks
    // below.
    if (!scan.startsNumber() && c != ',') {
      if (argumentCount(c) < 0) return fail(at, std::string("unknown command '") + c + "'");
      if (command == '\0' && c != 'M' && c != 'm') {
        return fail(at, "path data must begin with a moveto");
      }
      command = c;
      scan.advance();
    } else if (command == '\0') {
      // Closepath reads no arguments, so without this check a number after it would never be
      // consumed and the loop would not end.
      return fail(at, "path data must begin with a moveto");
    } else if (command == 'Z' || command == 'z') {
      return fail(at, "a number after closepath");
    }

    double a[7] = {};
    bool flags[2] = {};
    const int count = argumentCount(command);
    for (int i = 0; i < count; ++i) {
      if (i > 0) scan.skipSeparator();
      // Arguments 3 and 4 of an arc go to flags[0] and flags[1]; their slots in a stay zero and
      // unused, so the end point keeps indices 5 and 6.
      const bool isFlag = (command == 'A' || command == 'a') && (i == 3 || i == 4);
      const bool ok = isFlag ? scan.flag(flags[i - 3]) : scan.number(a[i]);
      if (!ok) {
        return fail(scan.position(), isFlag ? "expected an arc flag (0 or 1)" : "expected a number");
      }
    }
    scan.skipSeparator();

    const bool relative = command >= 'a' && command <= 'z';
    // Taken once per command, so all pairs of a relative curve are offset from its start point.
    // Before any drawing the point is (0,0), which makes a leading "m" absolute.
    const double ox = relative ? path.x() : 0.0;
    const double oy = relative ? path.y() : 0.0;
    bool cubic = false, quad = false;
    switch (command) {
      case 'M': case 'm':
        path.moveTo(a[0] + ox, a[1] + oy);
        command = relative ? 'l' : 'L';  // further pairs are lines
        break;
      case 'L': case 'l':
        path.lineTo(a[0] + ox, a[1] + oy);
        break;
      case 'H': case 'h':
        path.lineTo(a[0] + ox, path.y());
        break;
      case 'V': case 'v':
        path.lineTo(path.x(), a[0] + oy);
        break;
      case 'C': case 'c':
        path.cubicTo(a[0] + ox, a[1] + oy, a[2] + ox, a[3] + oy, a[4] + ox, a[5] + oy);
        lastCubicX = a[2] + ox, lastCubicY = a[3] + oy, cubic = true;
        break;
      case 'S': case 's': {
        // Mirrors the previous second control point through the current point: at x = 10 with a
        // last control at 8, the new one is at 12. With no cubic just before, the control point is
        // the current point.
        const double x1 = haveCubic ? 2 * path.x() - lastCubicX : path.x();
        const double y1 = haveCubic ? 2 * path.y() - lastCubicY : path.y();
        path.cubicTo(x1, y1, a[0] + ox, a[1] + oy, a[2] + ox, a[3] + oy);
        lastCubicX = a[0] + ox, lastCubicY = a[1] + oy, cubic = true;
        break;
      }
      case 'Q': case 'q':
        path.quadTo(a[0] + ox, a[1] + oy, a[2] + ox, a[3] + oy);
        lastQuadX = a[0] + ox, lastQuadY = a[1] + oy, quad = true;
        break;
      case 'T': case 't': {
        const double qx = haveQuad ? 2 * path.x() - lastQuadX : path.x();
        const double qy = haveQuad ? 2 * path.y() - lastQuadY : path.y();
        path.quadTo(qx, qy, a[0] + ox, a[1] + oy);
        // Stores the reflected point even though it was not in the text, so a run of T commands
        // keeps reflecting from one to the next.
        lastQuadX = qx, lastQuadY = qy, quad = true;
        break;
      }
      case 'A': case 'a':
        path.arcTo(a[0], a[1], a[2], flags[0], flags[1], a[5] + ox, a[6] + oy);
        break;
      case 'Z': case 'z':
        path.close();
        break;
    }
    // Replaced after every command, so any command of another kind in between ends the reflection.
    haveCubic = cubic;
    haveQuad = quad;
  }
  result.subpaths = path.take();
  return result;
}

// Empty or blank text succeeds with an empty list, so callers check the count themselves. On
// failure numbers still holds the values read before the bad one.
bool parseNumberList(std::string_view text, std::vector<double>& numbers) {
  Scanner scan(text);
  numbers.clear();
  while (!scan.atEnd()) {
    double v = 0.0;
    if (!scan.number(v)) return false;
    numbers.push_back(v);
    scan.skipSeparator();
  }
  return true;
}

MaskPath rectPath(double x, double y, double width, double height, double rx, double ry) {
  // Width and height must not be negative, because std::clamp needs its lower bound to be no
  // greater than its upper one. A 100 by 40 rectangle with both radii 30 gets rx 30 and ry 20.
  rx = std::clamp(rx, 0.0, width / 2.0);
  ry = std::clamp(ry, 0.0, height / 2.0);
  MaskPath path;
  path.closed = true;
  const double r = x + width;
  const double b = y + height;
  if (rx == 0.0 || ry == 0.0) {
    path.vertices = {corner(x, y), corner(r, y), corner(r, b), corner(x, b)};
    return path;
  }
  const double kx = kQuarterCircleKappa * rx;
  const double ky = kQuarterCircleKappa * ry;
  // Clockwise on screen from the top edge's left end; each corner is a quarter ellipse.
  path.vertices = {
      {x + rx, y, -kx, 0, 0, 0}, {r - rx, y, 0, 0, kx, 0},
      {r, y + ry, 0, -ky, 0, 0}, {r, b - ry, 0, 0, 0, ky},
      {r - rx, b, kx, 0, 0, 0},  {x + rx, b, 0, 0, -kx, 0},
      {x, b - ry, 0, ky, 0, 0},  {x, y + ry, 0, 0, 0, -ky},
  };
  return path;
}

// Four vertices a quarter turn apart, with the closed flag supplying the last segment, so the
// first vertex is not repeated. With both radii 10 the tangents are about 5.52 long. The radii are
// not checked here.
MaskPath ellipsePath(double cx, double cy, double rx, double ry) {
  const double kx = kQuarterCircleKappa * rx;
  const double ky = kQuarterCircleKappa * ry;
  MaskPath path;
  path.closed = true;
  path.vertices = {
      {cx + rx, cy, 0, -ky, 0, ky},
      {cx, cy + ry, kx, 0, -kx, 0},
      {cx - rx, cy, 0, ky, 0, -ky},
      {cx, cy - ry, -kx, 0, kx, 0},
  };
  return path;
}

}  // namespace phosmira::cli
