/*
 * Turns the text of one setting into a parameter index and the number to store for it.
 * resolveSetting splits the text at the equals sign, findIndex picks the declaration by number or
 * by name, and a switch on the declared type parses and checks the value. A name that matches
 * nothing goes through nearestNames, so that the error can offer close spellings. Nothing is kept
 * between calls, and each refusal leaves as a CliError that quotes what was typed.
 */
#include "cli/param_setting.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "cli/cli_error.h"

namespace phosmira::cli {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// The whole text has to be the number: "12px" and "1.5" stop before the end and give nothing, as
// do a leading plus sign and a value too large for 64 bits.
std::optional<int64_t> wholeNumber(const std::string& text) {
  int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

// strtod also accepts "nan" and "inf" and returns infinity on overflow ("1e999"), so the isfinite
// test is what keeps those out.
std::optional<double> finiteNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The stream's default six significant digits hide the noise of a float widened to double: a limit
// of 0.1f prints as 0.1, not 0.10000000149.
std::string number(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Single-character insertions, deletions and substitutions that turn a into b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // One row of the edit table is enough: after pass i, row[j] is the distance from the first i
  // characters of a to the first j of b. Before the first pass it is j, since an empty a needs j
  // insertions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal neighbour.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The declared names closest to a name that matches none, ignoring case: those within a third of
// its length in edits (at least 2), or holding it whole, nearest first, at most three.
std::vector<std::string> nearestNames(const std::string& key, const std::vector<PF_ParamDef>& params) {
  const std::string wanted = lower(key);
  // A key of up to 8 characters may be 2 edits away, one of 12 characters 4.
  const std::size_t limit = std::max<std::size_t>(2, wanted.size() / 3);
  std::vector<std::pair<std::size_t, std::string>> found;
  for (std::size_t i = 1; i < params.size(); ++i) {
    // Disabled parameters are not suggested, since resolveSetting would refuse them.
    if (params[i].ui_flags & PF_PUI_DISABLED) continue;
    const std::string name = params[i].name;
    const std::string candidate = lower(name);
    std::size_t distance = editDistance(wanted, candidate);
    // A partial name is far away in edits: "glow" is 7 from "glow radius", with a limit of 2.
    // Lowering the distance to the limit lets it in, yet ranks it behind closer spellings. Keys
    // under 3 characters are left out, as they occur inside too many names.
    if (distance > limit && wanted.size() >= 3 && candidate.find(wanted) != std::string::npos) distance = limit;
    if (distance > limit) continue;
    if (std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.second == name; })) {
      found.emplace_back(distance, name);
    }
  }
  // The sort is stable, so names at equal distance stay in declaration order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < found.size() && i < 3; ++i) names.push_back(found[i].second);
  return names;
}

PF_ParamIndex findIndex(const std::string& key, const std::vector<PF_ParamDef>& params) {
  const std::size_t count = params.size();
  // A key that reads as a whole number is taken as an index before names are tried, so a parameter
  // whose name is only digits can be reached by its index alone.
  if (const auto index = wholeNumber(key)) {
    if (*index < 1 || *index >= static_cast<int64_t>(count)) {
      throw CliError("no parameter with index " + key + " (indices run from 1 to " +
                     std::to_string(count - 1) + ")");
    }
    return static_cast<PF_ParamIndex>(*index);
  }
  // The exact pass runs first, so that two names differing only in case can each still be chosen.
  // The second pass is reached only when the first finds nothing; several exact matches end in the
  // ambiguity error at once.
  for (const bool ignoreCase : {false, true}) {
    std::vector<PF_ParamIndex> found;
    for (std::size_t i = 1; i < count; ++i) {
      const std::string name = params[i].name;
      if (ignoreCase ? lower(name) == lower(key) : name == key) found.push_back(static_cast<PF_ParamIndex>(i));
    }
    if (found.size() == 1) return found[0];
    if (found.size() > 1) {
      std::string list;
      for (std::size_t i = 0; i < found.size(); ++i) {
        // Three matches read as "2, 5 and 7", two as "2 and 5".
        list += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + std::to_string(found[i]);
      }
      throw CliError("parameter name " + quoted(key) + " is ambiguous: indices " + list +
                     " carry it; use --set INDEX=VALUE");
    }
  }
  const std::vector<std::string> near = nearestNames(key, params);
  std::string hint;
  for (std::size_t i = 0; i < near.size(); ++i) {
    hint += (i == 0 ? "did you mean " : i + 1 == near.size() ? " or " : ", ") + quoted(near[i]);
  }
  throw CliError("unknown parameter " + quoted(key) + " (" + (hint.empty() ? "" : hint + "? ") + "see phosmira params)");
}

}  // namespace

// The five types named here are the ones resolveSetting can set; any other gets "unknown" instead
// of an error.
std::string paramTypeName(PF_ParamType type) {
  switch (type) {
    case PF_Param_LAYER:
      return "layer";
    case PF_Param_SLIDER:
      return "slider";
    case PF_Param_CHECKBOX:
      return "checkbox";
    case PF_Param_POPUP:
      return "popup";
    case PF_Param_FLOAT_SLIDER:
      return "float slider";
    default:
      return "unknown";
  }
}

ParamSetting resolveSetting(const std::string& text, const std::vector<PF_ParamDef>& params,
                            const LayerChoices& layers) {
  // Only the first equals sign splits, so a value may contain more of them, while a parameter with
  // one in its name has to be set by index.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) throw CliError("bad setting " + quoted(text) + " (use NAME=VALUE or INDEX=VALUE)");
  const std::string key = trim(text.substr(0, eq));
  const std::string valueText = trim(text.substr(eq + 1));
  if (key.empty()) throw CliError("bad setting " + quoted(text) + ": no parameter named");

  const PF_ParamIndex index = findIndex(key, params);
  // findIndex returns only 1 to size - 1 or throws, so this access stays inside the list.
  const PF_ParamDef& def = params[static_cast<std::size_t>(index)];
  const std::string what = quoted(def.name) + " (index " + std::to_string(index) + ")";
  // A disabled parameter is one the effect writes itself (the status line): a value set from
  // outside would only be overwritten.
  if (def.ui_flags & PF_PUI_DISABLED) throw CliError("parameter " + what + " shows the effect's status and cannot be set");
  // Builds the error without throwing it; each case writes the throw itself.
  auto bad = [&](const std::string& expected) -> CliError {
    return CliError("bad value " + quoted(valueText) + " for " + what + ": " + expected);
  };

  ParamSetting setting{index, 0.0};
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER: {
      const auto v = finiteNumber(valueText);
      const PF_FloatSliderParam& f = def.u.fs_d;
      const std::string range = number(f.valid_min) + " to " + number(f.valid_max);
      if (!v) throw bad("expected a number from " + range);
      // The range is declared in single precision, as the value will be read.
      const auto narrowed = static_cast<float>(*v);
      // With a minimum declared as 0.1f, a typed 0.1 is slightly smaller as a double and would be
      // refused; narrowed first, it equals the limit. The value stored below keeps its full
      // precision.
      if (narrowed < f.valid_min || narrowed > f.valid_max) throw bad("outside " + range);
      setting.value = *v;
      break;
    }
    case PF_Param_SLIDER: {
      const auto v = wholeNumber(valueText);
      const PF_SliderParam& s = def.u.sd;
      const std::string range = std::to_string(s.valid_min) + " to " + std::to_string(s.valid_max);
      if (!v) throw bad("expected a whole number from " + range);
      // The comparison is made on the 64-bit number, before any conversion, so a huge input cannot
      // wrap into the range.
      if (*v < s.valid_min || *v > s.valid_max) throw bad("outside " + range);
      setting.value = static_cast<double>(*v);
      break;
    }
    case PF_Param_CHECKBOX: {
      const std::string v = lower(valueText);
      if (v == "on" || v == "true" || v == "1") {
        setting.value = 1.0;
      } else if (v == "off" || v == "false" || v == "0") {
        setting.value = 0.0;
      } else {
        throw bad("expected on/off, true/false or 1/0");
      }
      break;
    }
    case PF_Param_POPUP: {
      const auto v = wholeNumber(valueText);
      const A_long n = def.u.pd.num_choices;
      const std::string range = "a choice number from 1 to " + std::to_string(n);
      if (!v) throw bad("expected " + range);
      if (*v < 1 || *v > n) throw bad("expected " + range);
      setting.value = static_cast<double>(*v);
      break;
    }
    case PF_Param_LAYER: {
      const std::string v = lower(valueText);
      if (v == "none") {
        setting.value = 0.0;
      } else if (v == "input") {
        // With the default LayerChoices this id is 0, the same value that "none" stores.
        setting.value = layers.input;
      } else {
        throw bad("layers take none or input; choose source layers with --picture, --audio or --paths");
      }
      break;
    }
    default:
      throw CliError("parameter " + what + " cannot be set");
  }
  return setting;
}

}  // namespace phosmira::cli
