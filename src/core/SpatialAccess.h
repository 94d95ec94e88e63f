// Data-access components: a window onto a block of doubles that another component owns (the
// criterion's desired values) and that the component fills on request. FunctionIO fills it by
// calling a function the network supplies, so caller-held training data reaches the criterion
// without being copied into the library first. None of these components owns its window, and
// none registers with a control.
#pragma once

#include <cstdint>

#include "core/CoreObject.h"

namespace vesk {

// The abstract root of the family: holds the window and its shape.
class SpatialAccess : public Engine {
 public:
  // The owner hands over a new window: stores it, then fills it.
  virtual void setPointer(double* pointer);
  // The owner asks for the current values: fills the window.
  virtual void refresh();
  // Moves data into the window; nothing at this level.
  virtual void exchangeData();
  // The owner hands over a window and its shape (after every reallocation of its array).
  virtual void setData(double* pointer, int32_t rowCount, int32_t columnCount);
  virtual ~SpatialAccess() = default;

  double* window() const { return window_; }
  int32_t rows() const { return rows_; }
  int32_t columns() const { return columns_; }
  int32_t windowSize() const { return windowSize_; }

 protected:
  double* window_ = nullptr;  // non-owning
  int32_t rows_ = 0;
  int32_t columns_ = 0;
  int32_t windowSize_ = 0;
};

class SpatialData : public SpatialAccess {
 public:
  const char* className() const override { return "SpatialData"; }
};

class InputSpatialData : public SpatialData {};

// Fills its window through a callback: callback(window, rows, columns, context).
class FunctionIO final : public InputSpatialData {
 public:
  using Callback = void (*)(double* window, int32_t rows, int32_t columns, void* context);

  // Calls the callback with the window and its shape; nothing without a callback.
  void exchangeData() override;

  void setCallback(Callback function, void* context);

 private:
  Callback callback = nullptr;
  void* callbackContext = nullptr;  // non-owning
};

}  // namespace vesk
