/*
 * Keeps the window pointer and its shape, and routes setPointer and refresh through the virtual
 * exchangeData, which FunctionIO overrides to run its callback.
 */
#include "core/SpatialAccess.h"

namespace vesk {

void SpatialAccess::setPointer(double* pointer) {
  window_ = pointer;
  exchangeData();
}

void SpatialAccess::refresh() { exchangeData(); }

void SpatialAccess::exchangeData() {}

// Unlike setPointer, this does not fill the window; refresh does.
void SpatialAccess::setData(double* pointer, int32_t rowCount, int32_t columnCount) {
  rows_ = rowCount;
  columns_ = columnCount;
  windowSize_ = rowCount * columnCount;
  window_ = pointer;
}

void FunctionIO::exchangeData() {
  if (callback != nullptr) callback(window_, rows_, columns_, callbackContext);
}

void FunctionIO::setCallback(Callback function, void* context) {
  callback = function;
  callbackContext = context;
}

}  // namespace vesk
