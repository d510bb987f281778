/*
 * Feeds SVG text to parseSvgPaths and loadSvgPaths and inspects the Layer they fill. Subpaths
 * outside transformed groups are expected in layer.masks; those inside one are expected as leaves
 * of nested shape groups in layer.streams, where a group has its contents as child 0 and its
 * transform as child 1. parse() supplies the root element, and collectPaths, transformOf and
 * property read the stream tree back. The last test runs the effect itself in a ReferenceHost on
 * such a layer.
 */
#include "cli/svg_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testhost/reference_host.h"

namespace phosmira::cli {
namespace {

using testhost::Layer;
using testhost::StreamNode;

// The attributes are appended straight after the namespace's closing quote, so a non-empty
// svgAttributes has to begin with a space; without it the root tag is not well-formed XML.
SvgPathsResult parse(const std::string& body, Layer& layer,
                     const std::string& svgAttributes = "") {
  return parseSvgPaths("<svg xmlns=\"http://www.w3.org/2000/svg\"" + svgAttributes + ">" + body +
                           "</svg>",
                       "art.svg", layer);
}

// The path leaves under a stream node, depth first.
void collectPaths(const StreamNode& node, std::vector<const testhost::MaskPath*>& out) {
  // Appends to out without clearing it. The pointers refer into the tree itself, so the layer must
  // stay alive and its streams unchanged while they are used.
  if (node.type == AEGP_StreamType_MASK) out.push_back(&node.path);
  for (const StreamNode& child : node.children) collectPaths(child, out);
}

// Relies on the child order contents, then transform. at() throws when the second child is
// missing, so a malformed group fails the test instead of reading past the vector.
const StreamNode& transformOf(const StreamNode& shapeGroup) {
  return shapeGroup.children.at(1);
}
double property(const StreamNode& transform, const std::string& name, bool y = false) {
  for (const StreamNode& leaf : transform.children) {
    if (leaf.matchName == name) {
      return leaf.type == AEGP_StreamType_OneD ? leaf.oneD : (y ? leaf.twoD.y : leaf.twoD.x);
    }
  }
  // A missing leaf is recorded as a failure before 0 is returned, so a test that expects 0 cannot
  // pass by accident.
  ADD_FAILURE() << "no " << name;
  return 0;
}

TEST(ParseSvgPaths, UntransformedShapesBecomeMasks) {
  Layer layer{5, "Paths"};
  // Nine masks come from eight elements: the first path has two subpaths, a closed one (mask 0)
  // and an open one (mask 1), which puts the rect at index 2 and the last path at 8.
  const SvgPathsResult r = parse(
      "<path d='M0 0 L10 0 L10 10 Z M20 20 h5'/>"
      "<g><rect x='1' y='2' width='3' height='4'/><circle cx='50' cy='50' r='5'/></g>"
      "<line x1='0' y1='0' x2='3' y2='4'/>"
      "<polyline points='0,0 1,1 2,0'/><polygon points='0 0 1 1 2 0'/>"
      "<ellipse cx='0' cy='0' rx='2' ry='1'/>"
      "<path d='M0 0 L1 0' transform='translate(100 200)'/>",
      layer);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.masks, 9);
  EXPECT_EQ(r.shapePaths, 0);
  ASSERT_EQ(layer.masks.size(), 9u);
  EXPECT_TRUE(layer.masks[0].closed);
  EXPECT_FALSE(layer.masks[1].closed);
  EXPECT_EQ(layer.masks[2].vertices[0].x, 1);      // rect, from its top left corner
  EXPECT_EQ(layer.masks[2].vertices[0].y, 2);
  EXPECT_EQ(layer.masks[3].vertices[0].x, 55);     // circle, from its rightmost point
  // The length is sqrt(3 * 3 + 4 * 4) = 5 px, more than the 3 px between anchors, so the line is
  // cut into two pieces of 2.5 px and the middle anchor has x = 3 / 2 = 1.5.
  ASSERT_EQ(layer.masks[4].vertices.size(), 3u);   // line of 5 px, an anchor added halfway
  EXPECT_EQ(layer.masks[4].vertices[1].x, 1.5);
  EXPECT_FALSE(layer.masks[5].closed);             // polyline
  EXPECT_TRUE(layer.masks[6].closed);              // polygon
  EXPECT_EQ(layer.masks[7].vertices[0].x, 2);      // ellipse starts on the right
  EXPECT_EQ(layer.masks[8].vertices[1].x, 101);    // its own transform is applied
  EXPECT_EQ(layer.masks[8].vertices[1].y, 200);
  EXPECT_EQ(layer.objectType, AEGP_ObjectType_VECTOR);
  EXPECT_FALSE(layer.source.present);
  EXPECT_TRUE(layer.streams.children.empty());
}

TEST(ParseSvgPaths, TransformedGroupsBecomeNestedShapeGroups) {
  Layer layer{5, "Paths"};
  layer.masks.push_back(testhost::polygonPath({{0, 0}, {1, 1}}));  // replaced
  const SvgPathsResult r = parse(
      "<g transform='translate(10 20)'>"
      "  <path d='M0 0 L1 0'/>"
      "  <g><g transform='rotate(90)'><path d='M0 0 L0 1' transform='scale(2)'/></g></g>"
      "</g>"
      "<path d='M5 5 L6 6'/>",
      layer);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.masks, 1);
  EXPECT_EQ(r.shapePaths, 2);
  ASSERT_EQ(layer.masks.size(), 1u);
  EXPECT_EQ(layer.masks[0].vertices[0].x, 5);

  ASSERT_EQ(layer.streams.children.size(), 1u);
  const StreamNode& outer = layer.streams.children[0];
  EXPECT_EQ(property(transformOf(outer), testhost::kVectorPositionName), 10);
  EXPECT_EQ(property(transformOf(outer), testhost::kVectorPositionName, true), 20);
  const StreamNode& outerContents = outer.children[0];
  ASSERT_EQ(outerContents.children.size(), 2u);
  EXPECT_EQ(outerContents.children[0].type, AEGP_StreamType_MASK);
  // The untransformed group in between adds no level.
  const StreamNode& inner = outerContents.children[1];
  EXPECT_NEAR(property(transformOf(inner), testhost::kVectorRotationName), 90, 1e-9);
  std::vector<const testhost::MaskPath*> innerPaths;
  collectPaths(inner, innerPaths);
  ASSERT_EQ(innerPaths.size(), 1u);
  // scale(2) takes the path's end (0, 1) to (0, 2). The enclosing rotate(90) must stay in the
  // group's rotation property: baked into the vertices as well, it would turn the path twice.
  EXPECT_EQ(innerPaths[0]->vertices[1].y, 2);  // the path's own scale is in its vertices
}

TEST(ParseSvgPaths, WhatIsNotDrawnWhereItStandsIsLeftOut) {
  Layer layer{5, "Paths"};
  // The hidden paths end at x = 1, while the one to be drawn, whose svg: prefix is bound to the
  // SVG namespace, ends at 2, so vertices[1].x below shows which survived. Shapes of zero size and
  // the one-point polyline vanish without an error.
  const SvgPathsResult r = parse(
      "<defs><path id='p' d='M0 0 L1 1'/></defs><clipPath><rect width='1' height='1'/></clipPath>"
      "<path d='M0 0 L1 1' display='none'/>"
      "<g style='fill: red; display : none'><path d='M0 0 L1 1'/></g>"
      "<inkscape:thing xmlns:inkscape='x'><path d='M0 0 L1 1'/></inkscape:thing>"
      "<rect width='0' height='5'/><circle r='0'/><polyline points='1 1'/>"
      "<svg:path xmlns:svg='http://www.w3.org/2000/svg' d='M0 0 L2 2'/>"
      "<text>A</text><text>B</text><image href='photo.png' width='9' height='9'/><use href='other.svg#p'/>",
      layer);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(layer.masks.size(), 1u);
  EXPECT_EQ(layer.masks[0].vertices[1].x, 2);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"art.svg: 2 <text> elements are not drawn (convert text to paths)",
                                               "art.svg: 1 <image> element is not drawn"}));
}

TEST(ParseSvgPaths, UseDrawsWhatItNamesWhereItStands) {
  Layer layer{5, "Paths"};
  const SvgPathsResult r = parse(
      "<defs><path id='dash' d='M0 0 L2 0'/>"
      "<symbol id='mark'><path d='M0 0 L0 2'/><path d='M1 0 L1 2' display='none'/></symbol></defs>"
      "<use href='#dash'/>"                                     // a mask, as if it stood here
      "<use xlink:href='#dash' x='10' y='20'/>"                 // a group moved by x, y
      "<use href='#mark' transform='scale(2)' x='1'/>"          // the symbol's content
      "<use href='#missing'/>",
      layer, " xmlns:xlink='http://www.w3.org/1999/xlink'");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(layer.masks.size(), 1u);
  EXPECT_EQ(layer.masks[0].vertices[1].x, 2);
  const std::vector<StreamNode>& groups = layer.streams.children;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(property(transformOf(groups[0]), testhost::kVectorPositionName), 10);
  EXPECT_EQ(property(transformOf(groups[0]), testhost::kVectorPositionName, true), 20);
  // scale(2) · translate(1, 0): position (2, 0), scale 200 %, one path drawn.
  EXPECT_EQ(property(transformOf(groups[1]), testhost::kVectorPositionName), 2);
  EXPECT_EQ(property(transformOf(groups[1]), testhost::kVectorScaleName), 200);
  std::vector<const testhost::MaskPath*> paths;
  collectPaths(groups[1], paths);
  EXPECT_EQ(paths.size(), 1u);

  // A group that uses itself and two uses that name each other would expand forever. The first
  // loop has a valid path in front of its use, so the empty masks show that the error leaves no
  // partial drawing behind.
  for (const char* loop : {"<g id='a'><path d='M0 0 L1 1'/><use href='#a'/></g>",
                           "<use id='b' href='#c'/><use id='c' href='#b'/>"}) {
    SCOPED_TRACE(loop);
    Layer looped{5, "Paths"};
    EXPECT_NE(parse(loop, looped).error.find("too many <use> references"), std::string::npos);
    EXPECT_TRUE(looped.masks.empty());
  }
}

TEST(ParseSvgPaths, TheViewBoxMapsOntoTheDrawingsSize) {
  struct Case {
    const char* attributes;
    double width, height, scaleX, scaleY, tx, ty;
  };
  // By default the smaller scale wins and the drawing is centred: 400 / 100 = 4 and 100 / 50 = 2
  // give scale 2, a width of 200 and tx = (400 - 200) / 2 = 100. With slice the larger wins: scale
  // 4 makes the height 200, and YMax aligns the bottoms, so ty = 100 - 200 = -100. With none each
  // axis scales by itself: 1in is 96 px, and 96 / 10 = 9.6.
  for (const Case& c : {
           // Without a size the paths' extent is the viewport, moved to (0, 0).
           Case{"", 1, 1, 1, 1, -5, -7},
           Case{" width='300'", 300, 1, 1, 1, 0, -7},
           Case{" width='300' height='200'", 300, 200, 1, 1, 0, 0},
           Case{" viewBox='10 20 100 50'", 100, 50, 1, 1, -10, -20},
           Case{" width='400px' height='100' viewBox='0 0 100 50'", 400, 100, 2, 2, 100, 0},
           Case{" width='1in' height='96' viewBox='0 0 10 10' preserveAspectRatio='none'", 96, 96,
                9.6, 9.6, 0, 0},
           Case{" width='400' height='100' viewBox='0 0 100 50' preserveAspectRatio='xMinYMax slice'",
                400, 100, 4, 4, 0, -100},
           Case{" width='50%' viewBox='0 0 100 50'", 100, 50, 1, 1, 0, 0},
       }) {
    SCOPED_TRACE(c.attributes);
    Layer layer{5, "Paths"};
    // The extent is x 5 to 6 and y 7 to 8, hence size 1 x 1 and offset (-5, -7) without
    // attributes. Each axis falls back separately: width='300' alone sets tx to 0 but keeps ty at
    // -7. A width in percent counts as not given, so the viewBox supplies 100.
    const SvgPathsResult r = parse("<path d='M5 7 L6 8'/>", layer, c.attributes);
    ASSERT_EQ(r.error, "");
    EXPECT_DOUBLE_EQ(r.width, c.width);
    EXPECT_DOUBLE_EQ(r.height, c.height);
    EXPECT_DOUBLE_EQ(layer.layerToWorld.mat[0][0], c.scaleX);
    EXPECT_DOUBLE_EQ(layer.layerToWorld.mat[1][1], c.scaleY);
    EXPECT_DOUBLE_EQ(layer.layerToWorld.mat[3][0], c.tx);
    EXPECT_DOUBLE_EQ(layer.layerToWorld.mat[3][1], c.ty);
    EXPECT_EQ(layer.layerToWorld.mat[3][3], 1);
  }
}

TEST(ParseSvgPaths, InvalidDrawingsAreOneLineErrorsAndLeaveTheLayerAlone) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string open = "<svg xmlns='http://www.w3.org/2000/svg'>\n";
  // 1100 steps of 3000 px: 1000 anchors each.
  std::string zigzag;
  // Going back and forth keeps the drawing 3000 px wide while its length grows: 550 * 2 * 1000 =
  // 1100000 anchors, just over the limit of 1000000.
  for (int i = 0; i < 550; ++i) zigzag += " h3000 h-3000";
  for (const Case& c : {
           Case{"<svg><path d='M0 0 L1 1'>", "art.svg: not valid XML: Start-end tags mismatch at line 1"},
           Case{"", "art.svg: not valid XML: No document element found at line 1"},
           Case{"<html><path d='M0 0 L1 1'/></html>",
                "art.svg: not an SVG document (the root element is <html>)"},
           Case{open + "\n<path d='M0 0 Q1'/></svg>",
                "art.svg: line 3: <path>: bad path data at character 8: expected a number"},
           Case{open + "<polygon points='1 2 3'/></svg>", "art.svg: line 2: <polygon>: bad points"},
           Case{open + "<g transform='spin(3)'><path d='M0 0 L1 1'/></g></svg>",
                "art.svg: line 2: <g>: bad transform"},
           Case{open + "<circle r='2em'/></svg>", "art.svg: line 2: <circle>: bad length r=\"2em\""},
           Case{"<svg viewBox='0 0 0 10'><path d='M0 0 L1 1'/></svg>",
                "art.svg: bad viewBox \"0 0 0 10\""},
           Case{open + "<path d='M3 3'/><g transform='scale(2)'/></svg>",
                "art.svg: draws nothing (no path or shape with at least two points)"},
           Case{open + "<path d='M0 0" + zigzag + "'/></svg>",
                "art.svg: line 2: <path>: the drawing is too large (more than 1000000 anchors at one every 3 pixels)"},
       }) {
    SCOPED_TRACE(c.text);
    Layer layer{5, "Paths"};
    layer.masks.push_back(testhost::polygonPath({{0, 0}, {1, 1}}));
    const SvgPathsResult r = parseSvgPaths(c.text, "art.svg", layer);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(layer.masks.size(), 1u);
    EXPECT_EQ(layer.objectType, AEGP_ObjectType_AV);
  }
}

TEST(LoadSvgPaths, ReadsFilesAndNamesThoseItCannot) {
  const std::filesystem::path dir =
      std::filesystem::path(PHOSMIRA_BINARY_DIR) / "test_output" / "svg_paths";
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "good.svg").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before loadSvgPaths opens it.
  std::ofstream(good) << "<svg xmlns='http://www.w3.org/2000/svg'><path d='M0 0 L1 1'/></svg>";

  Layer layer{5, "Paths"};
  EXPECT_EQ(loadSvgPaths(good, layer).error, "");
  EXPECT_EQ(layer.masks.size(), 1u);

  const std::string missing = (dir / "missing.svg").string();
  EXPECT_EQ(loadSvgPaths(missing, layer).error,
            missing + ": cannot open (No such file or directory)");
  EXPECT_EQ(loadSvgPaths(dir.string(), layer).error,
            dir.string() + ": is a directory, not an SVG file");
}

TEST(LoadSvgPaths, TheEffectFindsTheDrawingOnThePathSignalLayer) {
  // Only shape content, inside a transformed group: the status line reports a path only if the
  // effect walks the stream tree the drawing became.
  testhost::ReferenceHost host(PHOSMIRA_MODULE_PATH);
  Layer layer{7, "Drawing"};
  ASSERT_EQ(parseSvgPaths("<svg><g transform='rotate(45)'><circle r='10'/></g></svg>", "art.svg",
                          layer)
                .error,
            "");
  ASSERT_TRUE(layer.masks.empty());
  host.composition().addLayer(layer);
  // Has the object type a parsed drawing gets but no content, so the status has to come from what
  // the layer holds, not from its type.
  Layer empty{8, "Empty", AEGP_ObjectType_VECTOR};
  host.composition().addLayer(empty);
  ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
  ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  for (const auto& [id, status] :
       {std::pair{7, "Signal status: OK"}, std::pair{8, "Signal: no path/mask"}}) {
    host.setParamByDiskId(33, testhost::ParamValue::constant(id));  // "Path signal"
    ASSERT_EQ(host.send(PF_Cmd_UPDATE_PARAMS_UI).err, PF_Err_NONE);
    // The status text is the parameter's name, read after the update command. params() is indexed
    // by position, whereas the 33 above is a disk id.
    EXPECT_STREQ(host.params()[9].name, status);  // "Signal status"
    // Streams acquired while looking for a path have to be released on both outcomes, path found
    // or not.
    EXPECT_EQ(host.counters().liveStreams, 0);
  }
}

}  // namespace
}  // namespace phosmira::cli
