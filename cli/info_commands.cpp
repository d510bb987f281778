/*
 * Prints what the effect module declares about itself. Both commands locate and load the module
 * first. runParams then prints the host's parameter definitions as a table, while runInfo reads
 * version and flags from the setup result that loadModule fills in, asks the host for the about
 * text and last decodes a property list from disk. A missing list is reported in the output and is
 * not an error.
 */
#include "cli/info_commands.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include "cli/param_setting.h"
#include "cli/pipl_reader.h"
#include "cli/render_session.h"

namespace phosmira::cli {
namespace {

// Stream formatting drops trailing zeros: 0.5 prints as "0.5", where to_string would give
// "0.500000".
std::string number(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The parameter type decides which member of the union u may be read. Types without a case give
// two empty columns.
std::pair<std::string, std::string> defaultAndRange(const PF_ParamDef& def) {
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return {number(def.u.fs_d.value),
              number(def.u.fs_d.valid_min) + ".." + number(def.u.fs_d.valid_max)};
    case PF_Param_SLIDER:
      return {std::to_string(def.u.sd.value),
              std::to_string(def.u.sd.valid_min) + ".." + std::to_string(def.u.sd.valid_max)};
    case PF_Param_CHECKBOX:
      return {def.u.bd.value ? "on" : "off", "on/off"};
    case PF_Param_POPUP:
      // Popup values count from 1. A null name list prints as empty parentheses.
      return {std::to_string(def.u.pd.value),
              "1.." + std::to_string(def.u.pd.num_choices) + " (" +
                  (def.u.pd.u.namesptr ? def.u.pd.u.namesptr : "") + ")"};
    case PF_Param_LAYER:
      return {def.u.ld.dephault == PF_LayerDefault_MYSELF ? "input" : "none", "none/input"};
    default:
      return {"", ""};
  }
}

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Names of the set bits among the known flags, then any unknown bits.
template <std::size_t N>
std::string flagNames(uint32_t value, const std::pair<uint32_t, const char*> (&known)[N]) {
  std::string names;
  // Each named bit is cleared from rest, so what remains is unknown. If only bit 0x1 is known, 0x5
  // gives its name followed by 0x00000004; a value of 0 gives "none".
  uint32_t rest = value;
  for (const auto& [bit, name] : known) {
    if (value & bit) {
      names += (names.empty() ? "" : ", ") + std::string(name);
      rest &= ~bit;
    }
  }
  if (rest) names += (names.empty() ? "" : ", ") + hex(rest);
  return names.empty() ? "none" : names;
}

// Table order is print order. A flag left out here still shows, as hex.
constexpr std::pair<uint32_t, const char*> kOutFlags[] = {
    {PF_OutFlag_WIDE_TIME_INPUT, "wide time input"},
    {PF_OutFlag_NON_PARAM_VARY, "varies without parameter changes"},
    {PF_OutFlag_DISPLAY_ERROR_MESSAGE, "error messages"},
    {PF_OutFlag_PIX_INDEPENDENT, "pixel independent"},
    {PF_OutFlag_FORCE_RERENDER, "forces re-render"},
    {PF_OutFlag_I_USE_AUDIO, "uses audio"},
    {PF_OutFlag_REFRESH_UI, "refreshes UI"},
    {PF_OutFlag_DEEP_COLOR_AWARE, "16-bit"},
    {PF_OutFlag_SEND_UPDATE_PARAMS_UI, "updates parameter UI"},
};
// Kept apart from the first table because the same bit means something else in the second flag
// word.
constexpr std::pair<uint32_t, const char*> kOutFlags2[] = {
    {PF_OutFlag2_REVEALS_ZERO_ALPHA, "reveals zero alpha"},
    {PF_OutFlag2_SUPPORTS_SMART_RENDER, "smart render"},
    {PF_OutFlag2_FLOAT_COLOR_AWARE, "32-bit float"},
    {PF_OutFlag2_AUTOMATIC_WIDE_TIME_INPUT, "automatic wide time input"},
    {PF_OutFlag2_DEPENDS_ON_UNREFERENCED_MASKS, "reads unreferenced masks"},
    {PF_OutFlag2_SUPPORTS_GPU_RENDER_F32, "GPU render in 32-bit float"},
    {PF_OutFlag2_SUPPORTS_THREADED_RENDERING, "threaded rendering"},
};

}  // namespace

void runParams(const std::string& modulePath, std::ostream& out) {
  const auto host = loadModule(locateModule(modulePath));
  const std::vector<PF_ParamDef>& params = host->params();
  // std::left stays in force, but setw applies only to the next item and so is repeated. It never
  // cuts: a longer text pushes the later columns right.
  out << std::left << std::setw(6) << "index" << std::setw(28) << "name" << std::setw(8) << "disk"
      << std::setw(14) << "type" << std::setw(10) << "default" << std::setw(36) << "range"
      << "shown\n";
  // Index 0 is the effect's input layer, not a control; the count in runInfo leaves it out too.
  for (std::size_t i = 1; i < params.size(); ++i) {
    const PF_ParamDef& def = params[i];
    const auto [dephault, range] = defaultAndRange(def);
    // Hidden wins over disabled when both flags are set.
    const bool hidden = (def.ui_flags & PF_PUI_INVISIBLE) != 0;
    out << std::setw(6) << i << std::setw(28) << def.name << std::setw(8) << def.uu.id << std::setw(14)
        << paramTypeName(def.param_type) << std::setw(10) << dephault << std::setw(36) << range
        << (hidden ? "hidden" : (def.ui_flags & PF_PUI_DISABLED) ? "shown, disabled" : "shown") << "\n";
  }
}

void runInfo(const std::string& modulePath, std::ostream& out) {
  const std::string path = locateModule(modulePath);
  testhost::CommandResult setup;
  const auto host = loadModule(path, &setup);
  // Packed from the top: major, 4 bits minor, 4 bits third number, 2 bits stage, 9 bits build.
  // 0x00091E01 prints as 1.2.3 release build 1. The stage's two-bit mask keeps the index within
  // the four names.
  const A_u_long v = setup.out.my_version;
  static const char* const kStages[] = {"development", "alpha", "beta", "release"};
  out << "module:   " << path << "\n"
      << "name:     " << host->registeredName() << "\n"
      << "version:  " << (v >> 19) << "." << ((v >> 15) & 0xF) << "." << ((v >> 11) & 0xF) << " "
      << kStages[(v >> 9) & 0x3] << " build " << (v & 0x1FF) << " (" << hex(v) << ")\n"
      << "flags:    " << hex(static_cast<uint32_t>(setup.out.out_flags)) << " "
      << flagNames(static_cast<uint32_t>(setup.out.out_flags), kOutFlags) << "\n"
      << "flags 2:  " << hex(static_cast<uint32_t>(setup.out.out_flags2)) << " "
      << flagNames(static_cast<uint32_t>(setup.out.out_flags2), kOutFlags2) << "\n"
      << "parameters: " << host->params().size() - 1 << "\n";
  // The about box's text, its lines (separated by carriage returns) indented under the first.
  std::string about = host->about().out.return_msg;
  // The replacement holds no carriage return, so searching again from the same place ends. Its ten
  // spaces match the width of the "about:" label.
  for (std::size_t at = about.find('\r'); at != std::string::npos; at = about.find('\r', at)) {
    about.replace(at, 1, "\n          ");
  }
  out << "about:    " << about << "\n";

  namespace fs = std::filesystem;
  // For /b/lib/x.so this opens /b/lib/../resources/Phosmira.pipl; the normalised form
  // /b/resources/Phosmira.pipl is only for printing.
  const fs::path list = fs::path(path).parent_path() / ".." / "resources" / "Phosmira.pipl";
  std::ifstream file(list, std::ios::binary);
  if (!file) {
    out << "property list: not found (" << list.lexically_normal().string() << ")\n";
    return;
  }
  // The extra parentheses keep this from being parsed as a function declaration. Stream buffer
  // iterators deliver every byte, blanks included.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  out << "property list (" << list.lexically_normal().string() << "):\n";
  for (const PiplProperty& p : decodePipl(bytes)) {
    out << "  " << p.vendor << " " << p.key << "  " << p.value << "\n";
  }
}

}  // namespace phosmira::cli
