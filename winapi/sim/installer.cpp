/*
 * Keeps each product's features by lowercased product code and answers the two Windows Installer
 * queries from them. Each query first asks for an injected fault, then checks its arguments, looks
 * the product up and records the call; what the recorder returns is the result. MsiEnumFeaturesW
 * walks the list by index; MsiQueryFeatureStateW scans it for an exact name.
 */
#include "winapi/sim/installer.h"
#include "text/ascii.h"
#include "winapi/sim/recorder.h"

namespace winsim {

void Installer::addProduct(const std::wstring& productCode,
                           std::vector<std::pair<std::wstring, INSTALLSTATE>> features) {
  // Adding a product code again replaces its features; codes that differ only in ASCII case name
  // one product.
  products_[text::lowerAscii(productCode)] = std::move(features);
}

const std::vector<std::pair<std::wstring, INSTALLSTATE>>* Installer::features(
    const std::wstring& productCode) const {
  const auto it = products_.find(text::lowerAscii(productCode));
  return it == products_.end() ? nullptr : &it->second;
}

Installer& installer() {
  static Installer instance;
  return instance;
}

namespace {

// Feature names are at most 38 units; the buffers take 39 with the null.
void copyName(const std::wstring& name, LPWSTR buffer) {
  // Example: a 40-unit name gives 38 units and a null at index 38.
  const std::size_t units = std::min<std::size_t>(name.size(), 38);
  name.copy(buffer, units);
  buffer[units] = 0;
}

}  // namespace

}  // namespace winsim

// Logged: product code; index.
UINT MsiEnumFeaturesW(LPCWSTR product, DWORD index, LPWSTR feature, LPWSTR parent) {
  winsim::ApiCall call{"MsiEnumFeaturesW", {winsim::argText(product)}, {index}, ERROR_SUCCESS};
  const auto* features = product != nullptr ? winsim::installer().features(product) : nullptr;
  if (const auto fault = winsim::installer().fault(call, ERROR_NOT_ENOUGH_MEMORY)) {
    call.result = *fault;
  } else if (product == nullptr || *product == 0 || feature == nullptr) {
    call.result = ERROR_INVALID_PARAMETER;
  } else if (features == nullptr) {
    call.result = ERROR_UNKNOWN_PRODUCT;
  } else if (index >= features->size()) {
    // This ends enumeration: with two features, indices 0 and 1 succeed and 2 answers
    // ERROR_NO_MORE_ITEMS.
    call.result = ERROR_NO_MORE_ITEMS;
  } else {
    winsim::copyName((*features)[index].first, feature);
    // Features here have no parent, so the parent is always empty.
    if (parent != nullptr) parent[0] = 0;
  }
  return static_cast<UINT>(winsim::installer().record(std::move(call)));
}

// Logged: product code, feature name. Feature names compare exactly, as the installer's do.
INSTALLSTATE MsiQueryFeatureStateW(LPCWSTR product, LPCWSTR feature) {
  winsim::ApiCall call{"MsiQueryFeatureStateW",
                       {winsim::argText(product), winsim::argText(feature)},
                       {},
                       INSTALLSTATE_UNKNOWN};
  const auto* features = product != nullptr ? winsim::installer().features(product) : nullptr;
  if (const auto fault = winsim::installer().fault(call, INSTALLSTATE_UNKNOWN)) {
    call.result = *fault;
  } else if (product == nullptr || feature == nullptr) {
    call.result = INSTALLSTATE_INVALIDARG;
  } else if (features != nullptr) {
    // There is no break, so of duplicate names the last one wins. An unknown product or feature
    // leaves INSTALLSTATE_UNKNOWN.
    for (const auto& [name, state] : *features)
      if (name == feature) call.result = state;
  }
  return static_cast<INSTALLSTATE>(winsim::installer().record(std::move(call)));
}
