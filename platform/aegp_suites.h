// The host's "AEGP ..." suites: the plug-in layer through which an effect reaches the project
// (its own effect instance, streams of parameters and masks, layers, items, footage). Tables are
// acquired like the "PF ..." suites (platform/pf_suites.h) and declared the same way: up to the
// last slot the module calls, with the host's slot order. Every function returns A_Err_NONE on
// success, and an out value counts only after a success. What a function with "New" in its name
// returns belongs to the caller, who disposes of it with the matching Dispose function.
#pragma once

#include "platform/pf_basic.h"

// Token the host gives a plug-in at registration; 0 means not registered.
using AEGP_PluginID = A_long;
using AEGP_GlobalRefcon = struct AEGP_GlobalRefconOpaque*;
using AEGP_LayerIDVal = A_long;  // 0 means no layer

struct AEGP_EffectRefOpaque;
struct AEGP_LayerOpaque;
struct AEGP_CompOpaque;
struct AEGP_StreamRefOpaque;
struct AEGP_ItemOpaque;
struct AEGP_FootageOpaque;
struct AEGP_MaskRefOpaque;
struct AEGP_MaskOutlineValOpaque;
using AEGP_EffectRefH = AEGP_EffectRefOpaque*;
using AEGP_LayerH = AEGP_LayerOpaque*;
using AEGP_CompH = AEGP_CompOpaque*;
using AEGP_StreamRefH = AEGP_StreamRefOpaque*;
using AEGP_ItemH = AEGP_ItemOpaque*;
using AEGP_FootageH = AEGP_FootageOpaque*;
using AEGP_MaskRefH = AEGP_MaskRefOpaque*;
using AEGP_MaskOutlineValH = AEGP_MaskOutlineValOpaque*;

using AEGP_LTimeMode = A_short;
enum : AEGP_LTimeMode { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };

using AEGP_LayerFlags = A_long;
enum : AEGP_LayerFlags {
  AEGP_LayerFlag_NONE = 0,
  AEGP_LayerFlag_VIDEO_ACTIVE = 0x00000001,
  AEGP_LayerFlag_AUDIO_ACTIVE = 0x00000002,
  AEGP_LayerFlag_NULL_LAYER = 0x00010000,
};

using AEGP_ObjectType = A_long;
enum : AEGP_ObjectType {
  AEGP_ObjectType_NONE = -1,
  AEGP_ObjectType_AV = 0,  // footage, solid or composition layer
  AEGP_ObjectType_LIGHT = 1,
  AEGP_ObjectType_CAMERA = 2,
  AEGP_ObjectType_TEXT = 3,
  AEGP_ObjectType_VECTOR = 4,     // shape layer
  AEGP_ObjectType_RESERVED1 = 5,  // a later kind of drawn layer
};

using AEGP_ItemFlags = A_long;
enum : AEGP_ItemFlags {
  AEGP_ItemFlag_NONE = 0,
  AEGP_ItemFlag_MISSING = 0x01,  // the source file cannot be found
  AEGP_ItemFlag_HAS_VIDEO = 0x10,
  AEGP_ItemFlag_HAS_AUDIO = 0x20,
};

using AEGP_ItemType = A_short;
enum : AEGP_ItemType {
  AEGP_ItemType_NONE = 0,
  AEGP_ItemType_FOLDER = 1,
  AEGP_ItemType_COMP = 2,
  AEGP_ItemType_SOLID_defunct = 3,
  AEGP_ItemType_FOOTAGE = 4,
};

using AEGP_SoundEncoding = A_long;
enum : AEGP_SoundEncoding {
  AEGP_SoundEncoding_UNSIGNED_PCM = 3,
  AEGP_SoundEncoding_SIGNED_PCM = 4,
  AEGP_SoundEncoding_FLOAT = 5,
};

struct AEGP_SoundDataFormat {
  A_FpLong sample_rateF;  // Hz; 0 when the footage has no audio
  AEGP_SoundEncoding encoding;
  A_long bytes_per_sampleL;
  A_long num_channelsL;  // 0 when the footage has no audio
};

using AEGP_StreamType = A_long;
enum : AEGP_StreamType {
  AEGP_StreamType_NO_DATA = 0,
  AEGP_StreamType_ThreeD_SPATIAL = 1,
  AEGP_StreamType_ThreeD = 2,
  AEGP_StreamType_TwoD_SPATIAL = 3,
  AEGP_StreamType_TwoD = 4,
  AEGP_StreamType_OneD = 5,
  AEGP_StreamType_COLOR = 6,
  AEGP_StreamType_LAYER_ID = 9,  // value: the chosen layer's id
  AEGP_StreamType_MASK = 11,     // value: a mask outline
};

// A leaf holds a value, groups hold child streams; NONE is what a stream that is neither reads.
using AEGP_StreamGroupingType = A_long;
enum : AEGP_StreamGroupingType {
  AEGP_StreamGroupingType_NONE = -1,
  AEGP_StreamGroupingType_LEAF = 0,
  AEGP_StreamGroupingType_NAMED_GROUP = 1,
  AEGP_StreamGroupingType_INDEXED_GROUP = 2,
};

using AEGP_MaskStream = A_long;
enum : AEGP_MaskStream { AEGP_MaskStream_OUTLINE = 400 };

struct AEGP_TwoDVal {
  A_FpLong x, y;
};
struct AEGP_ThreeDVal {
  A_FpLong x, y, z;
};
struct AEGP_ColorVal {
  A_FpLong alphaF, redF, greenF, blueF;
};

union AEGP_StreamVal {
  A_FpLong four_d[4];
  AEGP_ThreeDVal three_d;
  AEGP_TwoDVal two_d;
  A_FpLong one_d;
  AEGP_ColorVal color;
  AEGP_LayerIDVal layer_id;
  AEGP_MaskOutlineValH mask;  // owned by the stream value
  // Values of stream types the module never reads, as handles and ids.
  void* arbH;
  void* markerP;
  A_long mask_id;
  void* text_documentH;
};
using AEGP_StreamVal2 = AEGP_StreamVal;

// A stream's value at one time; released with AEGP_DisposeStreamValue.
struct AEGP_StreamValue {
  AEGP_StreamRefH streamH;
  AEGP_StreamVal2 val;
};
using AEGP_StreamValue2 = AEGP_StreamValue;

// A vertex of a mask or shape path; tangents are relative to the vertex.
struct AEGP_MaskVertex {
  A_FpLong x, y;
  A_FpLong tan_in_x, tan_in_y;
  A_FpLong tan_out_x, tan_out_y;
};

// Size of the buffer AEGP_GetMatchName writes into: the longest match name and its terminator.
constexpr int AEGP_MAX_STREAM_MATCH_NAME_SIZE = 40;

struct AEGP_UtilitySuite3 {
  static constexpr const char* kSuiteName = "AEGP Utility Suite";
  static constexpr A_long kSuiteVersion = 7;
  static constexpr int kSlotCount = 25;

  void* AEGP_ReportInfo;
  void* AEGP_GetDriverPluginInitFuncVersion;
  void* AEGP_GetDriverImplementationVersion;
  void* AEGP_StartQuietErrors;
  void* AEGP_EndQuietErrors;
  void* AEGP_StartUndoGroup;
  void* AEGP_EndUndoGroup;
  // Registers the caller with the plug-in layer and gives it its plug-in id.
  A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                 AEGP_PluginID* plugin_id);
};

struct AEGP_PFInterfaceSuite1 {
  static constexpr const char* kSuiteName = "AEGP PF Interface Suite";
  static constexpr A_long kSuiteVersion = 1;
  static constexpr int kSlotCount = 5;

  // The layer the effect instance is applied to.
  A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH* layer);
  A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                                      AEGP_EffectRefH* effect);
  // Converts a time of the effect's layer (what_time / time_scale) to composition time.
  A_Err (*AEGP_ConvertEffectToCompTime)(PF_ProgPtr effect_ref, A_long what_time,
                                        A_u_long time_scale, A_Time* comp_time);
};

struct AEGP_StreamSuite6 {
  static constexpr const char* kSuiteName = "AEGP Stream Suite";
  static constexpr A_long kSuiteVersion = 11;
  static constexpr int kSlotCount = 23;

  void* AEGP_IsStreamLegal;
  void* AEGP_CanVaryOverTime;
  void* AEGP_GetValidInterpolations;
  void* AEGP_GetNewLayerStream;
  void* AEGP_GetEffectNumParamStreams;
  // The stream of the effect parameter at index (the index of the parameter array).
  A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                          PF_ParamIndex index, AEGP_StreamRefH* stream);
  A_Err (*AEGP_GetNewMaskStream)(AEGP_PluginID plugin_id, AEGP_MaskRefH mask,
                                 AEGP_MaskStream which, AEGP_StreamRefH* stream);
  A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);
  void* AEGP_GetStreamName;
  void* AEGP_GetStreamUnitsText;
  void* AEGP_GetStreamProperties;
  void* AEGP_IsStreamTimevarying;
  A_Err (*AEGP_GetStreamType)(AEGP_StreamRefH stream, AEGP_StreamType* type);
  // The stream's value at a time; pre_expression non-zero reads it before expressions apply.
  A_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                  AEGP_LTimeMode time_mode, const A_Time* time,
                                  A_Boolean pre_expression, AEGP_StreamValue2* value);
  A_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue2* value);
};

struct AEGP_DynamicStreamSuite4 {
  static constexpr const char* kSuiteName = "AEGP Dynamic Stream Suite";
  static constexpr A_long kSuiteVersion = 5;
  static constexpr int kSlotCount = 26;

  // The root of the layer's stream tree (its content groups, masks and transforms).
  A_Err (*AEGP_GetNewStreamRefForLayer)(AEGP_PluginID plugin_id, AEGP_LayerH layer,
                                        AEGP_StreamRefH* stream);
  void* AEGP_GetNewStreamRefForMask;
  void* AEGP_GetStreamDepth;
  A_Err (*AEGP_GetStreamGroupingType)(AEGP_StreamRefH stream, AEGP_StreamGroupingType* type);
  A_Err (*AEGP_GetNumStreamsInGroup)(AEGP_StreamRefH stream, A_long* count);
  void* AEGP_GetDynamicStreamFlags;
  void* AEGP_SetDynamicStreamFlag;
  A_Err (*AEGP_GetNewStreamRefByIndex)(AEGP_PluginID plugin_id, AEGP_StreamRefH parent,
                                       A_long index, AEGP_StreamRefH* stream);
  void* AEGP_GetNewStreamRefByMatchname;
  void* AEGP_DeleteStream;
  void* AEGP_ReorderStream;
  void* AEGP_DuplicateStream;
  void* AEGP_SetStreamName;
  void* AEGP_CanAddStream;
  void* AEGP_AddStream;
  // Writes the stream's match name into a buffer of AEGP_MAX_STREAM_MATCH_NAME_SIZE bytes.
  A_Err (*AEGP_GetMatchName)(AEGP_StreamRefH stream, A_char* name);
};

struct AEGP_EffectSuite4 {
  static constexpr const char* kSuiteName = "AEGP Effect Suite";
  static constexpr A_long kSuiteVersion = 4;
  static constexpr int kSlotCount = 22;

  void* AEGP_GetLayerNumEffects;
  void* AEGP_GetLayerEffectByIndex;
  void* AEGP_GetInstalledKeyFromLayerEffect;
  void* AEGP_GetEffectParamUnionByIndex;
  void* AEGP_GetEffectFlags;
  void* AEGP_SetEffectFlags;
  void* AEGP_ReorderEffect;
  void* AEGP_EffectCallGeneric;
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect);
};

struct AEGP_LayerSuite9 {
  static constexpr const char* kSuiteName = "AEGP Layer Suite";
  static constexpr A_long kSuiteVersion = 15;
  static constexpr int kSlotCount = 53;

  void* AEGP_GetCompNumLayers;
  void* AEGP_GetCompLayerByIndex;
  void* AEGP_GetActiveLayer;
  void* AEGP_GetLayerIndex;
  // Null item (and success) for layers without a source, such as text and shape layers.
  A_Err (*AEGP_GetLayerSourceItem)(AEGP_LayerH layer, AEGP_ItemH* item);
  void* AEGP_GetLayerSourceItemID;
  A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layer, AEGP_CompH* comp);
  void* AEGP_GetLayerName;
  void* AEGP_GetLayerQuality;
  void* AEGP_SetLayerQuality;
  A_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layer, AEGP_LayerFlags* flags);
  void* AEGP_SetLayerFlag;
  void* AEGP_IsLayerVideoReallyOn;
  void* AEGP_IsLayerAudioReallyOn;
  void* AEGP_GetLayerCurrentTime;
  void* AEGP_GetLayerInPoint;
  void* AEGP_GetLayerDuration;
  void* AEGP_SetLayerInPointAndDuration;
  void* AEGP_GetLayerOffset;
  void* AEGP_SetLayerOffset;
  void* AEGP_GetLayerStretch;
  void* AEGP_SetLayerStretch;
  void* AEGP_GetLayerTransferMode;
  void* AEGP_SetLayerTransferMode;
  void* AEGP_IsAddLayerValid;
  void* AEGP_AddLayer;
  void* AEGP_ReorderLayer;
  void* AEGP_GetLayerMaskedBounds;
  A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layer, AEGP_ObjectType* type);
  void* AEGP_IsLayer3D;
  void* AEGP_IsLayer2D;
  void* AEGP_IsVideoActive;
  void* AEGP_IsLayerUsedAsTrackMatte;
  void* AEGP_DoesLayerHaveTrackMatte;
  void* AEGP_ConvertCompToLayerTime;
  void* AEGP_ConvertLayerToCompTime;
  void* AEGP_GetLayerDancingRandValue;
  A_Err (*AEGP_GetLayerID)(AEGP_LayerH layer, AEGP_LayerIDVal* id);
  A_Err (*AEGP_GetLayerToWorldXform)(AEGP_LayerH layer, const A_Time* comp_time,
                                     A_Matrix4* transform);
  void* AEGP_GetLayerToWorldXformFromView;
  void* AEGP_SetLayerName;
  void* AEGP_GetLayerParent;
  void* AEGP_SetLayerParent;
  void* AEGP_DeleteLayer;
  void* AEGP_DuplicateLayer;
  // Gives a null handle (and success) when the composition holds no layer with that id.
  A_Err (*AEGP_GetLayerFromLayerID)(AEGP_CompH comp, AEGP_LayerIDVal id, AEGP_LayerH* layer);
};

struct AEGP_ItemSuite6 {
  static constexpr const char* kSuiteName = "AEGP Item Suite";
  static constexpr A_long kSuiteVersion = 10;
  static constexpr int kSlotCount = 26;

  void* AEGP_GetFirstProjItem;
  void* AEGP_GetNextProjItem;
  void* AEGP_GetActiveItem;
  void* AEGP_IsItemSelected;
  void* AEGP_SelectItem;
  A_Err (*AEGP_GetItemType)(AEGP_ItemH item, AEGP_ItemType* type);
  void* AEGP_GetTypeName;
  void* AEGP_GetItemName;
  void* AEGP_SetItemName;
  void* AEGP_GetItemID;
  A_Err (*AEGP_GetItemFlags)(AEGP_ItemH item, AEGP_ItemFlags* flags);
  void* AEGP_SetItemUseProxy;
  void* AEGP_GetItemParentFolder;
  void* AEGP_SetItemParentFolder;
  void* AEGP_GetItemDuration;
  void* AEGP_GetItemCurrentTime;
  A_Err (*AEGP_GetItemDimensions)(AEGP_ItemH item, A_long* width, A_long* height);
};

struct AEGP_FootageSuite5 {
  static constexpr const char* kSuiteName = "AEGP Footage Suite";
  static constexpr A_long kSuiteVersion = 11;
  static constexpr int kSlotCount = 21;

  A_Err (*AEGP_GetMainFootageFromItem)(AEGP_ItemH item, AEGP_FootageH* footage);
  void* AEGP_GetProxyFootageFromItem;
  void* AEGP_GetFootageNumFiles;
  void* AEGP_GetFootagePath;
  void* AEGP_GetFootageSignature;
  void* AEGP_NewFootage;
  void* AEGP_AddFootageToProject;
  void* AEGP_SetItemProxyFootage;
  void* AEGP_ReplaceItemMainFootage;
  void* AEGP_DisposeFootage;
  void* AEGP_GetFootageInterpretation;
  void* AEGP_SetFootageInterpretation;
  void* AEGP_GetFootageLayerKey;
  void* AEGP_NewPlaceholderFootage;
  void* AEGP_NewPlaceholderFootageWithPath;
  void* AEGP_NewSolidFootage;
  void* AEGP_GetSolidFootageColor;
  void* AEGP_SetSolidFootageColor;
  void* AEGP_SetSolidFootageDimensions;
  A_Err (*AEGP_GetFootageSoundDataFormat)(AEGP_FootageH footage, AEGP_SoundDataFormat* format);
};

struct AEGP_MaskSuite6 {
  static constexpr const char* kSuiteName = "AEGP Layer Mask Suite";
  static constexpr A_long kSuiteVersion = 7;
  static constexpr int kSlotCount = 21;

  A_Err (*AEGP_GetLayerNumMasks)(AEGP_LayerH layer, A_long* count);
  A_Err (*AEGP_GetLayerMaskByIndex)(AEGP_LayerH layer, A_long index, AEGP_MaskRefH* mask);
  A_Err (*AEGP_DisposeMask)(AEGP_MaskRefH mask);
};

struct AEGP_MaskOutlineSuite3 {
  static constexpr const char* kSuiteName = "AEGP Mask Outline Suite";
  static constexpr A_long kSuiteVersion = 5;
  static constexpr int kSlotCount = 12;

  void* AEGP_IsMaskOutlineOpen;
  void* AEGP_SetMaskOutlineOpen;
  // Number of segments; segment i runs from vertex i to vertex i + 1, so a closed path answers
  // one more vertex than it has segments' start points.
  A_Err (*AEGP_GetMaskOutlineNumSegments)(AEGP_MaskOutlineValH outline, A_long* count);
  A_Err (*AEGP_GetMaskOutlineVertexInfo)(AEGP_MaskOutlineValH outline, A_long which_point,
                                         AEGP_MaskVertex* vertex);
};
