/*
 * Runs gatherShapePaths against a reference host whose layer holds masks and a tree of shape
 * streams, and checks the resulting outlines and anchors in composition pixels. The fixture adds
 * the layer, runs global and parameter setup and selects the layer; a test then fills in paths and
 * calls gather, which opens a session and checks afterwards that the host has everything back.
 * Fault injection covers failing calls and missing suites. The last test sends the pre-render
 * command instead and reads the paths from the frame settings it leaves behind.
 */
#include "sources/shape_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/command_guard.h"
#include "host/effect_main.h"
#include "host/param_table.h"
#include "records/frame_settings.h"
#include "testhost/reference_host.h"
#include "tests/common/frame_sources.h"

namespace phosmira {
namespace {

using testhost::Layer;
using testhost::MaskPath;
using testhost::ParamValue;
using testhost::ReferenceHost;
using testhost::ShapeTransform;
using testhost::StreamNode;

// Serves both as the id of the layer in the composition and as the value of the parameter that
// selects it, so the two must stay equal.
constexpr AEGP_LayerIDVal kPathLayer = 2;

MaskPath line(std::vector<A_FloatPoint> points, bool closed = false) {
  return testhost::polygonPath(points, closed);
}

// A composition whose "Path signal" names layer 2, a shape layer without content.
class GatherShapePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    Layer shapes{kPathLayer, "Shapes", AEGP_ObjectType_VECTOR};
    shapes.source.present = false;
    host.composition().addLayer(shapes);
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
    host.setParam(param::pathLayer, ParamValue::constant(kPathLayer));
  }

  // Returns the host's own layer, not a copy, so masks and matrices changed here are what the next
  // gathering sees.
  Layer& pathLayer() { return *host.composition().findLayer(kPathLayer); }
  void addShape(StreamNode node) { pathLayer().streams.children.push_back(std::move(node)); }

  struct Gathered {
    bool found = false;
    PolylineSet outlines;
    PolylineSet anchors;
  };

  // One gathering inside one suite access, as a command makes it; afterwards the host holds
  // nothing the gathering obtained.
  Gathered gather() {
    Gathered g;
    {
      // The inner scope ends before the counters are checked: suites is destroyed first, then the
      // session it was made from. Checked inside the scope, whatever suites still holds could
      // count as left over.
      auto session = host.session();
      SuiteAccess suites(session.inData());
      g.found = gatherShapePaths(session.inData(), suites, g.outlines, g.anchors);
    }
    expectNothingLeft();
    return g;
  }

  void expectNothingLeft() {
    // The result is text, so a failure prints what is still held and not just a number.
    EXPECT_EQ(testhost::heldByEffect(host.counters()), "");
  }

  // A new fixture is made for each test, so call counts and injected faults do not carry over from
  // one test to the next.
  ReferenceHost host{&EffectMain};
};

void expectPoint(const PathPoint& p, float x, float y, float tolerance = 1e-4f) {
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
}

TEST_F(GatherShapePaths, OpenMaskIsFlattenedInCompositionPixelsWithItsSegmentStarts) {
  pathLayer().masks.push_back(line({{0, 0}, {100, 0}, {100, 50}, {0, 50}}));
  pathLayer().layerToWorld.mat[3][0] = 10;
  pathLayer().layerToWorld.mat[3][1] = 20;

  // The piece counts below fit length / 8 rounded up, with at least two pieces: 100 / 8 = 12.5
  // gives 13 and 50 / 8 = 6.25 gives 7.
  const Gathered g = gather();
  EXPECT_TRUE(g.found);
  ASSERT_EQ(g.outlines.size(), 1u);
  const Polyline& o = g.outlines[0];
  // Control polygons 100, 50 and 100 long: 13, 7 and 13 pieces after the start point.
  ASSERT_EQ(o.size(), 34u);
  expectPoint(o.front(), 10, 20);
  // Point 0 is the start, so the first segment ends at index 13 and the second at 13 + 7 = 20.
  expectPoint(o[13], 110, 20);
  expectPoint(o[20], 110, 70);
  expectPoint(o.back(), 10, 70);
  // The side x = 10 is left out on purpose: an open path that was closed by mistake would put
  // points there and fail.
  for (std::size_t i = 1; i < o.size(); ++i) {
    const bool onBorder = std::fabs(o[i].y - 20.0f) < 1e-4f || std::fabs(o[i].x - 110.0f) < 1e-4f ||
                          std::fabs(o[i].y - 70.0f) < 1e-4f;
    EXPECT_TRUE(onBorder) << i;
  }
  ASSERT_EQ(g.anchors.size(), 1u);
  // Four vertices make three segments. The last vertex of an open path starts none and gives no
  // anchor.
  ASSERT_EQ(g.anchors[0].size(), 3u);
  expectPoint(g.anchors[0][0], 10, 20);
  expectPoint(g.anchors[0][1], 110, 20);
  expectPoint(g.anchors[0][2], 110, 70);
}

TEST_F(GatherShapePaths, ClosedMaskEndsBackOnItsFirstVertex) {
  MaskPath triangle = line({{0, 0}, {40, 0}, {0, 30}}, true);
  // A curved closing segment: leaves (0, 30) downwards, arrives at (0, 0) from the left.
  triangle.vertices[2].tan_out_y = 10;
  // Tangents are relative to their vertex, so the control points are (0, 40) and (-10, 0). The
  // distance between them is the square root of 10² + 40², about 41.2.
  triangle.vertices[0].tan_in_x = -10;
  pathLayer().masks.push_back(triangle);

  const Gathered g = gather();
  ASSERT_EQ(g.outlines.size(), 1u);
  const Polyline& o = g.outlines[0];
  // 40 → 5 pieces, 50 → 7, closing 10 + 41.2 + 10 → 8.
  ASSERT_EQ(o.size(), 1u + 5 + 7 + 8);
  expectPoint(o.front(), 0, 0);
  expectPoint(o.back(), 0, 0);
  // This is the fifth of the eight closing pieces. With even parameter steps t is 5/8 and x is 3 ·
  // 3/8 · 25/64 · -10, about -4.4, well past the limit.
  EXPECT_LT(o[o.size() - 4].x, -1.0f);  // the closing curve bulges to the left
  ASSERT_EQ(g.anchors.size(), 1u);
  // The closing segment starts at the third vertex; the return to the first vertex adds no fourth
  // anchor.
  EXPECT_EQ(g.anchors[0].size(), 3u);
}

TEST_F(GatherShapePaths, SingleVertexPathsGiveAnAnchorAndNoOutline) {
  pathLayer().masks.push_back(line({{7, 8}}, false));
  addShape(testhost::pathStream(line({{3, 4}}, true)));
  const Gathered g = gather();
  // Anchors alone are enough for a find, although no outline exists.
  EXPECT_TRUE(g.found);
  EXPECT_TRUE(g.outlines.empty());
  ASSERT_EQ(g.anchors.size(), 2u);
  ASSERT_EQ(g.anchors[0].size(), 1u);
  expectPoint(g.anchors[0][0], 7, 8);
  ASSERT_EQ(g.anchors[1].size(), 1u);
  expectPoint(g.anchors[1][0], 3, 4);
}

TEST_F(GatherShapePaths, AnchorsCloserThanAHundredthOfAPixelAreOne) {
  // Vertex 1 lies 0.005 px from vertex 0, vertex 3 0.02 px from vertex 2.
  pathLayer().masks.push_back(line({{0, 0}, {0.005f, 0}, {50, 0}, {50, 0.02f}, {80, 0}}));
  const Gathered g = gather();
  ASSERT_EQ(g.anchors.size(), 1u);
  // The segment starts are vertices 0 to 3, and vertex 1 is dropped as too close to vertex 0.
  // Vertex 4 ends the open path and starts nothing.
  ASSERT_EQ(g.anchors[0].size(), 3u);
  expectPoint(g.anchors[0][0], 0, 0);
  expectPoint(g.anchors[0][1], 50, 0);
  expectPoint(g.anchors[0][2], 50, 0.02f);
  ASSERT_EQ(g.outlines.size(), 1u);
  // The merging touches the anchors alone. The outline keeps all four segments, and even the 0.005
  // px one gets the minimum of two pieces.
  EXPECT_EQ(g.outlines[0].size(), 1u + 2 + 7 + 2 + 4);
}

TEST_F(GatherShapePaths, ShapeGroupScalesAndRotatesAboutItsAnchor) {
  ShapeTransform t;
  // Scales are percentages, so 200 doubles x.
  t.scaleX = 200;
  t.rotation = 90;
  t.anchorX = 10;
  t.positionX = 300;
  t.positionY = 400;
  addShape(testhost::shapeGroup(t, {testhost::pathStream(line({{10, 0}, {11, 0}}))}));
  // The layer-to-world matrix applies after the group.
  pathLayer().layerToWorld.mat[3][0] = 5;

  const Gathered g = gather();
  ASSERT_EQ(g.outlines.size(), 1u);
  expectPoint(g.outlines[0].front(), 305, 400);
  // For (11, 0): less the anchor (1, 0), scaled (2, 0), turned to (0, 2), moved to (300, 402), and
  // 5 to the right by the layer matrix.
  expectPoint(g.outlines[0].back(), 305, 402);
}

TEST_F(GatherShapePaths, NestedGroupsComposeInnerFirst) {
  ShapeTransform outer;
  outer.rotation = 90;
  ShapeTransform inner;
  inner.positionX = 5;
  addShape(testhost::shapeGroup(
      outer, {testhost::shapeGroup(inner, {testhost::pathStream(line({{0, 0}, {2, 1}}))})}));
  const Gathered g = gather();
  ASSERT_EQ(g.outlines.size(), 1u);
  // p -> R(90°)·p + (0, 5)
  expectPoint(g.outlines[0].front(), 0, 5);
  // The inner group moves (2, 1) to (7, 1), and the outer quarter turn maps (x, y) to (-y, x). In
  // the opposite order the first point would land on (5, 0) instead of (0, 5).
  expectPoint(g.outlines[0].back(), -1, 7);
}

TEST_F(GatherShapePaths, TheRootsTransformGroupAppliesToAllItsContent) {
  ShapeTransform root;
  root.positionX = 100;
  addShape(testhost::pathStream(line({{0, 0}, {1, 0}})));
  // The transform group stands between the two contents, and the path before it must move as well,
  // so its place among its siblings must not matter.
  addShape(testhost::transformGroup(root));
  addShape(testhost::shapeGroup(ShapeTransform{}, {testhost::pathStream(line({{0, 9}, {1, 9}}))}));
  const Gathered g = gather();
  ASSERT_EQ(g.outlines.size(), 2u);
  expectPoint(g.outlines[0].front(), 100, 0);
  expectPoint(g.outlines[1].front(), 100, 9);
}

TEST_F(GatherShapePaths, TransformPropertiesMissingOrOfAnotherTypeKeepTheirDefaults) {
  StreamNode group = testhost::shapeGroup(ShapeTransform{}, {testhost::pathStream(line({{1, 0}, {2, 0}}))});
  // A reference into group, which addShape copies further down, so the edits have to come before
  // that call.
  StreamNode& transform = group.children[1];
  ASSERT_EQ(transform.matchName, testhost::kVectorTransformGroupName);
  // Rotation as a point, position as a one-dimensional value, scale dropped, anchor (1, 0) read.
  transform.children = {testhost::pointStream(testhost::kVectorRotationName, 90, 90),
                        testhost::scalarStream(testhost::kVectorPositionName, 50),
                        testhost::pointStream(testhost::kVectorAnchorName, 1, 0)};
  addShape(group);
  const Gathered g = gather();
  ASSERT_EQ(g.outlines.size(), 1u);
  expectPoint(g.outlines[0].front(), 0, 0);
  // Subtracting the anchor turns (2, 0) into (1, 0). A rotation taken from the point value would
  // give (0, 1), the position would add 50, and a missing scale read as zero would collapse the
  // path.
  expectPoint(g.outlines[0].back(), 1, 0);
}

TEST_F(GatherShapePaths, MasksComeFirstThenEveryMaskLeafDepthFirstWhateverItsName) {
  addShape(testhost::streamGroup(
      "Anything", {testhost::pathStream(line({{1, 0}, {1, 1}}), "First"),
                   testhost::scalarStream("Opacity", 100),
                   testhost::streamGroup("Deeper", {testhost::pathStream(line({{2, 0}, {2, 1}}), "x")},
                                         AEGP_StreamGroupingType_INDEXED_GROUP)}));
  addShape(testhost::pathStream(line({{3, 0}, {3, 1}}), "Last"));
  // Added last but expected first: the x values 0 to 3 number the paths in the order they should
  // come out.
  pathLayer().masks.push_back(line({{0, 0}, {0, 1}}));
  const Gathered g = gather();
  ASSERT_EQ(g.outlines.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g.outlines[i].front().x, static_cast<float>(i));
  EXPECT_EQ(g.anchors.size(), 4u);
}

TEST_F(GatherShapePaths, TheWalkEndsThirtyTwoLevelsBelowTheRoot) {
  // A chain of groups with a path at the bottom, depth levels below the root.
  auto chain = [](int depth, float x) {
    StreamNode node = testhost::pathStream(line({{x, 0}, {x, 1}}));
    // Wraps the path in depth - 1 groups. Since addShape puts the outermost node one level below
    // the root, chain(32, 1) has 31 groups and its path at level 32, the last one that is read.
    for (int level = depth - 1; level >= 1; --level) node = testhost::streamGroup("Level", {node});
    return node;
  };
  addShape(chain(32, 1));
  addShape(chain(33, 2));
  const Gathered g = gather();
  ASSERT_EQ(g.outlines.size(), 1u);
  EXPECT_EQ(g.outlines[0].front().x, 1.0f);
}

TEST_F(GatherShapePaths, SixHundredMasksGiveFiveHundredTwelveOutlines) {
  for (int i = 0; i < 600; ++i) {
    pathLayer().masks.push_back(line({{float(i), 0}, {float(i), 10}}));
  }
  // Its x of -1 would betray the path if the walk of the stream tree were started after the limit.
  addShape(testhost::pathStream(line({{-1, 0}, {-1, 10}})));
  const Gathered g = gather();
  ASSERT_EQ(g.outlines.size(), 512u);
  // Mask indexes start at 0, so the 512th outline comes from the mask at x = 511.
  EXPECT_EQ(g.outlines.back().front().x, 511.0f);
  // No mask is started after the limit, and the stream tree is not walked.
  EXPECT_EQ(host.callCount("AEGP_GetLayerMaskByIndex"), 512);
  EXPECT_EQ(host.callCount("AEGP_GetNewStreamRefByIndex"), 0);
}

TEST_F(GatherShapePaths, WithoutAPathLayerNothingChangesAndNoWalkSuiteIsAsked) {
  host.setParam(param::pathLayer, ParamValue::constant(0));
  host.faults().missSuite("AEGP Layer Mask Suite");
  Gathered g;
  // An outline is put in beforehand to show that the output is left alone and not cleared. gather
  // starts with empty sets, so the call is written out here.
  g.outlines = {Polyline{{1, 2}, {3, 4}}};
  {
    auto session = host.session();
    SuiteAccess suites(session.inData());
    g.found = gatherShapePaths(session.inData(), suites, g.outlines, g.anchors);
  }
  EXPECT_FALSE(g.found);
  EXPECT_EQ(g.outlines.size(), 1u);
  EXPECT_TRUE(g.anchors.empty());
  EXPECT_EQ(host.callCount("AEGP_GetLayerNumMasks"), 0);
  expectNothingLeft();

  // A layer without masks or shapes finds nothing either.
  host.setParam(param::pathLayer, ParamValue::constant(kPathLayer));
  // With the layer selected again the mask suite is needed, so the missing-suite fault has to go
  // first.
  host.faults().clear();
  EXPECT_FALSE(gather().found);
}

TEST_F(GatherShapePaths, AFailingHostCallSkipsOnlyItsItem) {
  // Masks at x = 0 and x = 1 (closed squares), a shape group scaling by 2 around a path at
  // x = 5, and a layer-to-world translation by 1000 in y.
  pathLayer().masks.push_back(line({{0, 0}, {0, 10}, {3, 10}, {3, 0}}, true));
  pathLayer().masks.push_back(line({{1, 0}, {1, 10}}));
  ShapeTransform scale;
  scale.scaleX = scale.scaleY = 200;
  addShape(testhost::shapeGroup(scale, {testhost::pathStream(line({{5, 0}, {5, 10}}))}));
  pathLayer().layerToWorld.mat[3][1] = 1000;

  struct Case {
    const char* call;
    int succeedFirst;
    // Identifies the surviving paths: 0 and 1 are the masks and 10 is the shape path, 5 scaled by
    // 2. A 5 means that the path was read without its group's scale.
    std::vector<float> startsX;  // first x of each outline
    float startY;                // first y of the outlines
  };
  const std::vector<Case> cases{
      {"none", 0, {0, 1, 10}, 1000},
      {"AEGP_GetLayerToWorldXform", 0, {0, 1, 10}, 0},
      {"AEGP_GetLayerNumMasks", 0, {10}, 1000},
      {"AEGP_GetLayerMaskByIndex", 1, {0, 10}, 1000},
      {"AEGP_GetNewMaskStream", 0, {10}, 1000},
      // The lookup of the layer reads one value, the first mask the second.
      {"AEGP_GetNewStreamValue", 2, {0}, 1000},
      {"AEGP_GetMaskOutlineNumSegments", 1, {0}, 1000},
      {"AEGP_GetNewStreamRefForLayer", 0, {0, 1}, 1000},
      {"AEGP_GetStreamGroupingType", 0, {0, 1}, 1000},
      {"AEGP_GetNumStreamsInGroup", 0, {0, 1}, 1000},
      {"AEGP_GetNewStreamRefByIndex", 0, {0, 1}, 1000},
      // Without match names the transform group is not found: the path stays unscaled.
      {"AEGP_GetMatchName", 0, {0, 1, 5}, 1000},
      // Without stream types neither the transform nor the path leaf can be read.
      {"AEGP_GetStreamType", 0, {0, 1}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    host.faults().clear();
    // Calls are counted over the host's life; the failures start after this case's first few.
    host.faults().failCall(c.call, A_Err_GENERIC, host.callCount(c.call) + c.succeedFirst);
    // gather also checks for leftovers, so each failing call is tested for giving back what was
    // obtained before it.
    const Gathered g = gather();
    ASSERT_EQ(g.outlines.size(), c.startsX.size());
    for (std::size_t i = 0; i < c.startsX.size(); ++i) {
      expectPoint(g.outlines[i].front(), c.startsX[i], c.startY);
    }
  }
}

TEST_F(GatherShapePaths, AnUnreadableVertexSkipsTheSegmentsThatNeedIt) {
  // Segments (0,0)-(0,10) [2 pieces] and (0,10)-(20,10) [3 pieces]; vertex reads: 0, 1, 2.
  pathLayer().masks.push_back(line({{0, 0}, {0, 10}, {20, 10}}));
  // Two more reads succeed, so vertex 2 is the one that fails. The first segment survives with 1 +
  // 2 points, and its start is the one anchor.
  host.faults().failCall("AEGP_GetMaskOutlineVertexInfo", A_Err_GENERIC,
                         host.callCount("AEGP_GetMaskOutlineVertexInfo") + 2);
  const Gathered g = gather();
  ASSERT_EQ(g.outlines.size(), 1u);
  EXPECT_EQ(g.outlines[0].size(), 3u);
  expectPoint(g.outlines[0].back(), 0, 10);
  ASSERT_EQ(g.anchors.size(), 1u);
  EXPECT_EQ(g.anchors[0].size(), 1u);

  // A vertex that is not a number counts as unreadable too.
  host.faults().clear();
  // Only a tangent is spoiled while the vertex position stays finite; the segment into it is
  // skipped all the same.
  pathLayer().masks[0].vertices[2].tan_in_x = std::nan("");
  const Gathered n = gather();
  ASSERT_EQ(n.outlines.size(), 1u);
  EXPECT_EQ(n.outlines[0].size(), 3u);
}

TEST_F(GatherShapePaths, AMissingSuiteStopsTheCommandWithNothingLeft) {
  pathLayer().masks.push_back(line({{0, 0}, {0, 10}}));
  for (const char* suite : {"AEGP Layer Mask Suite", "AEGP Mask Outline Suite",
                            "AEGP Dynamic Stream Suite", "AEGP Stream Suite", "AEGP Layer Suite"}) {
    SCOPED_TRACE(suite);
    host.faults().clear();
    host.faults().missSuite(suite);
    auto session = host.session();
    PolylineSet outlines;
    PolylineSet anchors;
    const PF_Err err = runGuarded([&] {
      // Built inside the guarded function so that it is gone before the leftovers are checked. The
      // function itself returns PF_Err_NONE, so the expected error can come from the guard alone.
      SuiteAccess suites(session.inData());
      gatherShapePaths(session.inData(), suites, outlines, anchors);
      return PF_Err{PF_Err_NONE};
    });
    EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(outlines.empty());
    expectNothingLeft();
  }
}

// Plays the host's layer checkout: whatever is requested, it reports a full 1920 by 1080 frame,
// with the remaining fields zeroed.
PF_Err acceptCheckout(PF_ProgPtr, PF_ParamIndex, A_long, const PF_RenderRequest*, A_long, A_long,
                      A_u_long, PF_CheckoutResult* result) {
  *result = PF_CheckoutResult{};
  result->result_rect = result->max_result_rect = PF_LRect{0, 0, 1920, 1080};
  result->ref_width = 1920;
  result->ref_height = 1080;
  return PF_Err_NONE;
}

TEST_F(GatherShapePaths, FramePreparationCarriesThePathsToTheRender) {
  pathLayer().masks.push_back(line({{0, 0}, {100, 0}, {100, 50}, {0, 50}}));
  pathLayer().layerToWorld.mat[3][0] = 10;
  pathLayer().layerToWorld.mat[3][1] = 20;
  addShape(testhost::pathStream(line({{7, 8}})));

  PF_PreRenderInput input{};
  input.output_request.rect = PF_LRect{0, 0, 1920, 1080};
  input.bitdepth = 8;
  PF_PreRenderOutput output{};
  PF_PreRenderCallbacks callbacks{acceptCheckout, nullptr};
  PF_PreRenderExtra extra{&input, &output, &callbacks};
  ASSERT_EQ(host.send(PF_Cmd_SMART_PRE_RENDER, &extra).err, PF_Err_NONE);
  ASSERT_NE(output.pre_render_data, nullptr);
  // Refers to the data the command left in the output. It is valid until
  // delete_pre_render_data_func runs, so the checks on s have to come before that.
  const FrameSettings& s = *static_cast<const FrameSettings*>(output.pre_render_data);
  EXPECT_TRUE(s.shapePathsFound);
  ASSERT_EQ(s.shapeOutlines.size(), 1u);
  ASSERT_EQ(s.shapeOutlines[0].size(), 34u);
  expectPoint(s.shapeOutlines[0].back(), 10, 70);
  ASSERT_EQ(s.shapeAnchors.size(), 2u);
  // The single-vertex shape path comes after the mask: (7, 8) moved by (10, 20) is (17, 28).
  expectPoint(s.shapeAnchors[1][0], 17, 28);
  // The host's side of the contract: the settings are released through the function the effect
  // supplied, before the check for leftovers.
  output.delete_pre_render_data_func(output.pre_render_data);
  expectNothingLeft();
}

}  // namespace
}  // namespace phosmira
