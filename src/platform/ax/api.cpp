#include "platform/ax/api.hpp"

namespace tessaframe::platform::ax {

CfOwned CfOwned::adopt(Api& api, Ref ref) {
  if (ref == nullptr) return {};
  return CfOwned(&api, ref);
}

CfOwned CfOwned::retain(Api& api, Ref ref) {
  if (ref == nullptr) return {};
  return CfOwned(&api, api.retain(ref));
}

CfOwned::CfOwned(const CfOwned& other) : api_(other.api_), ref_(other.ref_) {
  if (ref_ != nullptr) api_->retain(ref_);
}

CfOwned& CfOwned::operator=(const CfOwned& other) {
  if (this != &other) {
    CfOwned copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CfOwned::CfOwned(CfOwned&& other) noexcept
    : api_(std::exchange(other.api_, nullptr)), ref_(std::exchange(other.ref_, nullptr)) {}

CfOwned& CfOwned::operator=(CfOwned&& other) noexcept {
  if (this != &other) {
    reset();
    api_ = std::exchange(other.api_, nullptr);
    ref_ = std::exchange(other.ref_, nullptr);
  }
  return *this;
}

CfOwned::~CfOwned() { reset(); }

void CfOwned::reset() {
  if (ref_ != nullptr) api_->release(ref_);
  ref_ = nullptr;
  api_ = nullptr;
}

Copied Api::copy_attribute_value(Ref element, std::string_view attribute) {
  Ref value = nullptr;
  const Error error = copy_attribute_value_raw(element, attribute, &value);
  Copied result;
  result.error = error;
  // A value that comes with a failure code is still ours to release.
  CfOwned owned = CfOwned::adopt(*this, value);
  if (error == kSuccess) {
    result.value = std::move(owned);
    if (!result.value) result.error = kErrorNoValue;
  }
  return result;
}

}  // namespace tessaframe::platform::ax
