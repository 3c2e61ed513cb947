/*
 * Implements CfOwned's reference counting and the Api's copying reads, which wrap the +1
 * references of the protected raw operations into handles. Every copy path adopts the raw value
 * before it looks at the error code, so a reference handed out alongside a failure is still
 * released when its handle goes out of scope. A success that arrives without a value is reported
 * as kErrorNoValue, so a Copied from these paths that says kSuccess holds a value.
 */
#include "platform/ax/api.hpp"

namespace tessaframe::platform::ax {

// No retain here: the handle takes over the caller's +1, and its destructor gives it back.
CfOwned CfOwned::adopt(Api& api, Ref ref) {
  if (ref == nullptr) return {};
  return CfOwned(&api, ref);
}

CfOwned CfOwned::retain(Api& api, Ref ref) {
  if (ref == nullptr) return {};
  // Stores what api.retain returns, which the implementation may give back as the same reference.
  return CfOwned(&api, api.retain(ref));
}

CfOwned::CfOwned(const CfOwned& other) : api_(other.api_), ref_(other.ref_) {
  // Both handles now hold their own reference, so each one releases exactly once.
  if (ref_ != nullptr) api_->retain(ref_);
}

CfOwned& CfOwned::operator=(const CfOwned& other) {
  if (this != &other) {
    // The copy retains before the move assignment releases the old reference, so the copy is
    // complete before anything is dropped.
    CfOwned copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CfOwned::CfOwned(CfOwned&& other) noexcept
    : api_(std::exchange(other.api_, nullptr)), ref_(std::exchange(other.ref_, nullptr)) {}

CfOwned& CfOwned::operator=(CfOwned&& other) noexcept {
  if (this != &other) {
    // The reference held until now is released before the other handle's is taken over.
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
  // Clearing api_ as well means an empty handle no longer points at any Api.
  api_ = nullptr;
}

namespace {

// What a copying call handed out (+1), with its code.
Copied copied_with(Api& api, Error error, Ref value) {
  Copied result;
  result.error = error;
  // A value that comes with a failure code is still ours to release.
  CfOwned owned = CfOwned::adopt(api, value);
  // On failure, owned is destroyed on return, which releases any value that came with the code.
  if (error == kSuccess) {
    result.value = std::move(owned);
    if (!result.value) result.error = kErrorNoValue;
  }
  return result;
}

}  // namespace

Copied Api::copy_attribute_value(Ref element, std::string_view attribute) {
  Ref value = nullptr;
  const Error error = copy_attribute_value_raw(element, attribute, &value);
  return copied_with(*this, error, value);
}

Copied Api::copy_element_at_position(Ref application, Point at) {
  Ref element = nullptr;
  const Error error = copy_element_at_position_raw(application, at, &element);
  return copied_with(*this, error, element);
}

CopiedMany Api::copy_multiple_attribute_values(Ref element,
                                               std::span<const std::string_view> attributes) {
  // Defaults cover slots the raw call leaves untouched: no value and kErrorNoValue.
  std::vector<Error> errors(attributes.size(), kErrorNoValue);
  std::vector<Ref> values(attributes.size(), nullptr);
  CopiedMany result;
  result.error = copy_multiple_attribute_values_raw(element, attributes, errors.data(), values.data());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    // Adopted on every pass, even after an overall failure, so each value the raw call filled is
    // released.
    CfOwned owned = CfOwned::adopt(*this, values[i]);
    // When the call as a whole failed, values stays empty and only result.error is set.
    if (result.error != kSuccess) continue;
    Copied copied;
    copied.error = errors[i];
    if (copied.error == kSuccess) {
      copied.value = std::move(owned);
      if (!copied.value) copied.error = kErrorNoValue;
    }
    result.values.push_back(std::move(copied));
  }
  return result;
}

Error Api::copy_multiple_attribute_values_raw(Ref element,
                                              std::span<const std::string_view> attributes,
                                              Error* errors, Ref* values) {
  // Each attribute is read on its own crossing. The overall code is kSuccess even when every
  // single read failed.
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    errors[i] = copy_attribute_value_raw(element, attributes[i], &values[i]);
  }
  return kSuccess;
}

}  // namespace tessaframe::platform::ax
