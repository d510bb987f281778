#include "cli/svg_paths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <unordered_map>
#include <iterator>
#include <pugixml.hpp>
#include <utility>
#include <vector>

#include "cli/svg_anchors.h"
#include "cli/svg_path_data.h"
#include "cli/svg_transform.h"

namespace phosmira::cli {
namespace {

using testhost::MaskPath;
using testhost::StreamNode;

// Elements whose content is not drawn where it stands (a <symbol> is drawn where a <use> names it).
constexpr const char* kSkippedElements[] = {
    "defs",  "clipPath", "mask",     "marker",        "pattern",        "symbol",        "style",
    "script", "title",   "desc",     "metadata",      "foreignObject",  "linearGradient", "radialGradient"};

// <use> references followed inside one another at most, and in the whole document at most: a
// drawing that uses itself, or doubles its content at every level, ends here with an error.
constexpr int kMaxUseDepth = 16;
constexpr int kMaxUseCount = 4096;

// Anchors a drawing may have in all, added ones included: three million pixels of paths at the
// anchor spacing, some 50 MB of vertices.
constexpr std::size_t kMaxAnchors = 1000000;

// Element name without an "svg:" prefix; empty for elements of other namespaces.
std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  if (name.substr(0, 4) == "svg:") return name.substr(4);
  return name.find(':') == std::string_view::npos ? name : std::string_view{};
}

bool hidden(const pugi::xml_node& node) {
  if (std::string_view(node.attribute("display").value()) == "none") return true;
  std::string style = node.attribute("style").value();
  style.erase(std::remove_if(style.begin(), style.end(),
                             [](char c) { return c == ' ' || c == '\t' || c == '\n'; }),
              style.end());
  return style.find("display:none") != std::string::npos;
}

// A length in user units: a number with no unit or an absolute unit. Relative units cannot be
// resolved without a layout and are refused.
bool parseLength(std::string_view text, double& value) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  struct Unit {
    const char* name;
    double pixels;
  };
  double scale = 1.0;
  for (const Unit& u : {Unit{"px", 1.0}, Unit{"pt", 4.0 / 3.0}, Unit{"pc", 16.0},
                        Unit{"mm", 96.0 / 25.4}, Unit{"cm", 96.0 / 2.54}, Unit{"in", 96.0}}) {
    const std::size_t n = std::strlen(u.name);
    if (text.size() > n && text.substr(text.size() - n) == u.name) {
      text.remove_suffix(n);
      scale = u.pixels;
      break;
    }
  }
  std::vector<double> numbers;
  if (!parseNumberList(text, numbers) || numbers.size() != 1) return false;
  value = numbers[0] * scale;
  return true;
}

// The extent of points in the layer's coordinates.
struct Bounds {
  double minX = std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();
  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  bool empty() const { return !(minX <= maxX); }
};

class DocumentWalk {
 public:
  // toLayer takes the document's user units to the layer's coordinates (the viewBox mapped onto
  // the viewport), which are composition pixels of the layer at 100 %.
  DocumentWalk(const std::string& text, const std::string& name, const pugi::xml_node& root,
               const GroupMatrix& toLayer)
      : current_(toLayer), text_(text), name_(name) {
    for (const pugi::xpath_node& node : root.select_nodes("//*[@id]")) {
      ids_.emplace(node.node().attribute("id").value(), node.node());
    }
  }

  // Walks the children of node; shapes go to container, or become masks when it is null.
  bool children(const pugi::xml_node& node, std::vector<StreamNode>* container) {
    for (const pugi::xml_node& child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!element(child, container)) return false;
    }
    return true;
  }

  std::string error;
  std::vector<MaskPath> masks;
  std::vector<StreamNode> shapes;
  int shapePaths = 0;
  Bounds bounds;  // of every anchor, in the layer's coordinates
  int texts = 0;   // <text> elements left out
  int images = 0;  // <image> elements left out

 private:
  bool element(const pugi::xml_node& node, std::vector<StreamNode>* container) {
    const std::string_view name = localName(node);
    if (name.empty() || hidden(node)) return true;
    for (const char* skipped : kSkippedElements) {
      if (name == skipped) return true;
    }
    if (name == "text") {
      ++texts;
      return true;
    }
    if (name == "image") {
      ++images;
      return true;
    }
    if (name == "use") return use(node, container);
    if (name == "g" || name == "a" || name == "svg" || name == "switch") {
      const pugi::xml_attribute t = node.attribute("transform");
      GroupMatrix m;
      if (t && !parseTransformList(t.value(), m)) return fail(node, "bad transform");
      return group(t ? &m : nullptr, container, [&](std::vector<StreamNode>* into) { return children(node, into); });
    }

    std::vector<MaskPath> paths;
    if (!shape(node, name, paths)) return false;
    if (paths.empty()) return true;
    if (const pugi::xml_attribute t = node.attribute("transform")) {
      GroupMatrix m;
      if (!parseTransformList(t.value(), m)) return fail(node, "bad transform");
      for (MaskPath& p : paths) transformMaskPath(p, m);
    }
    for (MaskPath& p : paths) {
      addAnchorsAlongPath(p, current_);
      anchors_ += p.vertices.size();
      if (anchors_ > kMaxAnchors) {
        return fail(node, "the drawing is too large (more than " + std::to_string(kMaxAnchors) +
                              " anchors at one every " + std::to_string(static_cast<int>(kAnchorSpacing)) +
                              " pixels)");
      }
      for (const AEGP_MaskVertex& v : p.vertices) {
        bounds.add(current_.a * v.x + current_.c * v.y + current_.tx, current_.b * v.x + current_.d * v.y + current_.ty);
      }
      if (container) {
        container->push_back(testhost::pathStream(std::move(p)));
        ++shapePaths;
      } else {
        masks.push_back(std::move(p));
      }
    }
    return true;
  }

  // Content under a transform becomes a shape group (nested as the groups are); without one it
  // passes its shapes on. draw walks the content into the container it is given.
  template <class Draw>
  bool group(const GroupMatrix* transform, std::vector<StreamNode>* container, Draw&& draw) {
    if (!transform) return draw(container);
    const GroupMatrix outer = current_;
    current_ = composeGroupMatrix(outer, *transform);
    StreamNode shapeGroup = testhost::shapeGroup(shapeTransformFromMatrix(*transform), {});
    const bool ok = draw(&shapeGroup.children[0].children);
    current_ = outer;
    if (!ok) return false;
    if (shapeGroup.children[0].children.empty()) return true;
    (container ? *container : shapes).push_back(std::move(shapeGroup));
    return true;
  }

  // <use>: the element it names, drawn as if it stood here inside a group with the use's
  // transform and its x, y as a translation. A <symbol> draws its children.
  bool use(const pugi::xml_node& node, std::vector<StreamNode>* container) {
    std::string_view href = node.attribute("href").value();
    if (href.empty()) href = node.attribute("xlink:href").value();
    if (href.size() < 2 || href[0] != '#') return true;  // nothing, or another file: not drawn
    const auto found = ids_.find(std::string(href.substr(1)));
    if (found == ids_.end()) return true;
    if (useDepth_ >= kMaxUseDepth || ++useCount_ > kMaxUseCount) {
      return fail(node, "too many <use> references (a drawing that uses itself?)");
    }
    GroupMatrix m;
    if (const pugi::xml_attribute t = node.attribute("transform"); t && !parseTransformList(t.value(), m)) {
      return fail(node, "bad transform");
    }
    double x = 0.0, y = 0.0;
    if (!lengths(node, {{"x", &x}, {"y", &y}})) return false;
    m = composeGroupMatrix(m, GroupMatrix{1.0, 0.0, 0.0, 1.0, x, y});
    const bool identity = m.a == 1.0 && m.b == 0.0 && m.c == 0.0 && m.d == 1.0 && m.tx == 0.0 && m.ty == 0.0;
    const pugi::xml_node target = found->second;
    ++useDepth_;
    const bool ok = group(identity ? nullptr : &m, container, [&](std::vector<StreamNode>* into) {
      if (hidden(target)) return true;
      return localName(target) == "symbol" ? children(target, into) : element(target, into);
    });
    --useDepth_;
    return ok;
  }

  // The subpaths of a drawing element in its own coordinates; unknown elements give none.
  bool shape(const pugi::xml_node& node, std::string_view name, std::vector<MaskPath>& paths) {
    if (name == "path") {
      PathData data = parsePathData(node.attribute("d").value());
      if (!data.error.empty()) return fail(node, data.error);
      paths = std::move(data.subpaths);
      return true;
    }
    if (name == "polyline" || name == "polygon") {
      std::vector<double> v;
      if (!parseNumberList(node.attribute("points").value(), v) || v.size() % 2 != 0) {
        return fail(node, "bad points");
      }
      if (v.size() < 4) return true;
      std::vector<A_FloatPoint> points;
      for (std::size_t i = 0; i < v.size(); i += 2) points.push_back(A_FloatPoint{v[i], v[i + 1]});
      paths.push_back(testhost::polygonPath(points, name == "polygon"));
      return true;
    }
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, w = 0, h = 0, rx = 0, ry = 0, r = 0;
    if (name == "line") {
      if (!lengths(node, {{"x1", &x1}, {"y1", &y1}, {"x2", &x2}, {"y2", &y2}})) return false;
      paths.push_back(testhost::polygonPath({{x1, y1}, {x2, y2}}, false));
    } else if (name == "rect") {
      if (!lengths(node, {{"x", &x1}, {"y", &y1}, {"width", &w}, {"height", &h}, {"rx", &rx},
                          {"ry", &ry}})) {
        return false;
      }
      // A corner radius given alone serves both directions.
      if (!node.attribute("rx")) rx = ry;
      if (!node.attribute("ry")) ry = rx;
      if (w > 0 && h > 0) paths.push_back(rectPath(x1, y1, w, h, rx, ry));
    } else if (name == "circle") {
      if (!lengths(node, {{"cx", &x1}, {"cy", &y1}, {"r", &r}})) return false;
      if (r > 0) paths.push_back(ellipsePath(x1, y1, r, r));
    } else if (name == "ellipse") {
      if (!lengths(node, {{"cx", &x1}, {"cy", &y1}, {"rx", &rx}, {"ry", &ry}})) return false;
      if (!node.attribute("rx")) rx = ry;
      if (!node.attribute("ry")) ry = rx;
      if (rx > 0 && ry > 0) paths.push_back(ellipsePath(x1, y1, rx, ry));
    }
    return true;
  }

  // Reads the named length attributes that are present; absent ones keep their value.
  bool lengths(const pugi::xml_node& node,
               std::initializer_list<std::pair<const char*, double*>> attributes) {
    for (const auto& [attribute, value] : attributes) {
      const pugi::xml_attribute a = node.attribute(attribute);
      if (a && !parseLength(a.value(), *value)) {
        return fail(node, std::string("bad length ") + attribute + "=\"" + a.value() + "\"");
      }
    }
    return true;
  }

  bool fail(const pugi::xml_node& node, const std::string& what) {
    error = name_ + ": line " + std::to_string(lineOf(node.offset_debug())) + ": <" +
            std::string(localName(node)) + ">: " + what;
    return false;
  }

  long lineOf(std::ptrdiff_t offset) const {
    if (offset < 0) return 0;
    const auto end = text_.begin() + std::min<std::ptrdiff_t>(offset, static_cast<std::ptrdiff_t>(text_.size()));
    return 1 + std::count(text_.begin(), end, '\n');
  }

  GroupMatrix current_;  // the document's units at this point of the walk to the layer's
  const std::string& text_;
  const std::string& name_;
  std::unordered_map<std::string, pugi::xml_node> ids_;
  int useDepth_ = 0;
  int useCount_ = 0;
  std::size_t anchors_ = 0;
};

// The viewBox mapped onto the viewport as preserveAspectRatio says (default xMidYMid meet).
bool viewBoxMatrix(const pugi::xml_node& svg, double& width, double& height, A_Matrix4& m,
                   std::string& error) {
  double vb[4] = {0, 0, 0, 0};
  const pugi::xml_attribute viewBox = svg.attribute("viewBox");
  if (viewBox) {
    std::vector<double> v;
    if (!parseNumberList(viewBox.value(), v) || v.size() != 4 || v[2] <= 0 || v[3] <= 0) {
      error = "bad viewBox \"" + std::string(viewBox.value()) + "\"";
      return false;
    }
    std::copy(v.begin(), v.end(), vb);
  }
  // A width or height in relative units leaves the viewBox's own size.
  width = vb[2];
  height = vb[3];
  double length = 0.0;
  if (parseLength(svg.attribute("width").value(), length) && length > 0) width = length;
  if (parseLength(svg.attribute("height").value(), length) && length > 0) height = length;
  if (!viewBox) return true;
  if (width <= 0) width = vb[2];
  if (height <= 0) height = vb[3];

  double sx = width / vb[2];
  double sy = height / vb[3];
  double tx = -vb[0] * sx;
  double ty = -vb[1] * sy;
  std::string aspect = svg.attribute("preserveAspectRatio").value();
  if (aspect.rfind("defer", 0) == 0) aspect = aspect.substr(5);
  if (aspect.find("none") == std::string::npos) {
    const bool slice = aspect.find("slice") != std::string::npos;
    const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
    // Alignment of the scaled viewBox inside the viewport: 0 min, 0.5 mid, 1 max.
    const double ax = aspect.find("xMin") != std::string::npos   ? 0.0
                      : aspect.find("xMax") != std::string::npos ? 1.0
                                                                 : 0.5;
    const double ay = aspect.find("YMin") != std::string::npos   ? 0.0
                      : aspect.find("YMax") != std::string::npos ? 1.0
                                                                 : 0.5;
    sx = sy = s;
    tx = -vb[0] * s + ax * (width - vb[2] * s);
    ty = -vb[1] * s + ay * (height - vb[3] * s);
  }
  m.mat[0][0] = sx;
  m.mat[1][1] = sy;
  m.mat[3][0] = tx;
  m.mat[3][1] = ty;
  return true;
}

}  // namespace

SvgPathsResult parseSvgPaths(const std::string& text, const std::string& name,
                             testhost::Layer& layer) {
  SvgPathsResult result;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) {
    const auto end = text.begin() + std::min<std::ptrdiff_t>(parsed.offset, static_cast<std::ptrdiff_t>(text.size()));
    result.error = name + ": not valid XML: " + parsed.description() + " at line " +
                   std::to_string(1 + std::count(text.begin(), end, '\n'));
    return result;
  }
  const pugi::xml_node svg = doc.document_element();
  if (localName(svg) != "svg") {
    result.error = name + ": not an SVG document (the root element is <" + svg.name() + ">)";
    return result;
  }

  A_Matrix4 layerToWorld = testhost::identityMatrix();
  std::string viewBoxError;
  if (!viewBoxMatrix(svg, result.width, result.height, layerToWorld, viewBoxError)) {
    result.error = name + ": " + viewBoxError;
    return result;
  }

  const GroupMatrix toLayer{layerToWorld.mat[0][0], 0.0, 0.0, layerToWorld.mat[1][1], layerToWorld.mat[3][0],
                            layerToWorld.mat[3][1]};
  DocumentWalk walk(text, name, doc, toLayer);
  if (!walk.children(svg, nullptr)) {
    result.error = walk.error;
    return result;
  }
  if (walk.masks.empty() && walk.shapePaths == 0) {
    result.error = name + ": draws nothing (no path or shape with at least two points)";
    return result;
  }

  // A side the document leaves open is the drawing's extent on it, from its first anchor.
  if (!walk.bounds.empty()) {
    if (result.width <= 0.0) {
      result.width = std::max(1.0, walk.bounds.maxX - walk.bounds.minX);
      layerToWorld.mat[3][0] -= walk.bounds.minX;
    }
    if (result.height <= 0.0) {
      result.height = std::max(1.0, walk.bounds.maxY - walk.bounds.minY);
      layerToWorld.mat[3][1] -= walk.bounds.minY;
    }
  }
  auto leftOut = [&](int count, const char* element, const char* advice) {
    if (count == 0) return;
    result.notes.push_back(name + ": " + std::to_string(count) + " <" + element + "> element" + (count > 1 ? "s are" : " is") +
                           " not drawn" + advice);
  };
  leftOut(walk.texts, "text", " (convert text to paths)");
  leftOut(walk.images, "image", "");

  result.masks = static_cast<int>(walk.masks.size());
  result.shapePaths = walk.shapePaths;
  layer.objectType = AEGP_ObjectType_VECTOR;
  layer.source.present = false;
  layer.masks = std::move(walk.masks);
  layer.streams = testhost::layerRootStream(std::move(walk.shapes));
  layer.layerToWorld = layerToWorld;
  return result;
}

SvgPathsResult loadSvgPaths(const std::string& file, testhost::Layer& layer) {
  SvgPathsResult result;
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    result.error = file + ": is a directory, not an SVG file";
    return result;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    result.error = file + ": cannot open (" + std::strerror(errno) + ")";
    return result;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    result.error = file + ": cannot read (" + std::strerror(errno) + ")";
    return result;
  }
  return parseSvgPaths(text, file, layer);
}

}  // namespace phosmira::cli
