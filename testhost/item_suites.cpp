// The source item behind a layer and its main footage, as the reference host serves them: the
// Item and Footage Suites and the Layer Suite's source item. Item and footage handles name the
// layer whose source they are; they are the host's and are never disposed of.
#include "testhost/host_tables.h"
#include "testhost/content_suites.h"

namespace phosmira::testhost::detail {
namespace {

AEGP_ItemH itemHandle(AEGP_LayerIDVal id) {
  return reinterpret_cast<AEGP_ItemH>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
}
AEGP_FootageH footageHandle(AEGP_LayerIDVal id) {
  return reinterpret_cast<AEGP_FootageH>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
}
template <class Handle>
AEGP_LayerIDVal idOf(Handle handle) {
  return static_cast<AEGP_LayerIDVal>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
}

// The source item a handle names, or null when its layer is gone or has none.
const SourceItem* itemOf(HostState& h, AEGP_ItemH item) {
  const Layer* l = item ? h.comp.findLayer(idOf(item)) : nullptr;
  return l && l->source.present ? &l->source : nullptr;
}

// ---- AEGP Item Suite

A_Err getItemFlags(AEGP_ItemH item, AEGP_ItemFlags* flags) {
  auto [h, err] = enterCall("AEGP_GetItemFlags");
  if (err) return err;
  const SourceItem* source = itemOf(*h, item);
  if (!source || !flags) return A_Err_PARAMETER;
  *flags = source->flags;
  return A_Err_NONE;
}

A_Err getItemType(AEGP_ItemH item, AEGP_ItemType* type) {
  auto [h, err] = enterCall("AEGP_GetItemType");
  if (err) return err;
  const SourceItem* source = itemOf(*h, item);
  if (!source || !type) return A_Err_PARAMETER;
  *type = source->type;
  return A_Err_NONE;
}

A_Err getItemDimensions(AEGP_ItemH item, A_long* width, A_long* height) {
  auto [h, err] = enterCall("AEGP_GetItemDimensions");
  if (err) return err;
  const SourceItem* source = itemOf(*h, item);
  if (!source || !width || !height) return A_Err_PARAMETER;
  *width = source->width;
  *height = source->height;
  return A_Err_NONE;
}

// ---- AEGP Footage Suite

// Only footage items have a main footage.
A_Err getMainFootageFromItem(AEGP_ItemH item, AEGP_FootageH* footage) {
  auto [h, err] = enterCall("AEGP_GetMainFootageFromItem");
  if (err) return err;
  const SourceItem* source = itemOf(*h, item);
  if (!source || !footage || source->type != AEGP_ItemType_FOOTAGE || !source->hasMainFootage) {
    return A_Err_PARAMETER;
  }
  *footage = footageHandle(idOf(item));
  return A_Err_NONE;
}

A_Err getFootageSoundDataFormat(AEGP_FootageH footage, AEGP_SoundDataFormat* format) {
  auto [h, err] = enterCall("AEGP_GetFootageSoundDataFormat");
  if (err) return err;
  const Layer* l = footage ? h->comp.findLayer(idOf(footage)) : nullptr;
  if (!l || !l->source.present || !l->source.hasMainFootage || !format) return A_Err_PARAMETER;
  *format = l->source.sound;
  return A_Err_NONE;
}

const SuiteTable<AEGP_ItemSuite6> kItemSuite([] {
  auto s = patterned<AEGP_ItemSuite6>();
  s.AEGP_GetItemFlags = getItemFlags;
  s.AEGP_GetItemType = getItemType;
  s.AEGP_GetItemDimensions = getItemDimensions;
  return s;
}());
const SuiteTable<AEGP_FootageSuite5> kFootageSuite([] {
  auto s = patterned<AEGP_FootageSuite5>();
  s.AEGP_GetMainFootageFromItem = getMainFootageFromItem;
  s.AEGP_GetFootageSoundDataFormat = getFootageSoundDataFormat;
  return s;
}());

}  // namespace

const void* findItemSuite(const std::string& name, A_long version) {
  if (isSuite<AEGP_ItemSuite6>(name, version)) return kItemSuite.table();
  if (isSuite<AEGP_FootageSuite5>(name, version)) return kFootageSuite.table();
  return nullptr;
}

A_Err getLayerSourceItem(AEGP_LayerH layer, AEGP_ItemH* item) {
  auto [h, err] = enterCall("AEGP_GetLayerSourceItem");
  if (err) return err;
  const Layer* l = layer ? h->comp.findLayer(layerIdOf(layer)) : nullptr;
  if (!l || !item) return A_Err_PARAMETER;
  *item = l->source.present ? itemHandle(l->id) : nullptr;
  return A_Err_NONE;
}

}  // namespace phosmira::testhost::detail
