// Roots of every simulation component. CoreObject gives each component its identity (its class
// name, which is also the class word of its weight-file section, and the isKindOf test); Engine
// adds the non-owning link to the control that clocks it. The network objects create and own every
// component; components never own one another and never own their control.
#pragma once

namespace vesk {

class StaticControl;

class CoreObject {
 public:
  CoreObject() = default;
  CoreObject(const CoreObject&) = delete;
  CoreObject& operator=(const CoreObject&) = delete;
  virtual ~CoreObject() = default;

  // ---- Virtual operations, in slot order. ----
  // The class name; also the class word of the component's weight-file section.
  virtual const char* className() const = 0;
  // Frees the component's memory before deletion; the owner calls it once, after unlinking.
  virtual void release();
  // True for the names of the defining classes on this object's chain (exact, case-sensitive).
  virtual bool isKindOf(const char* name) const;
  // Appends the component to its control's registration lists; the owner calls it after
  // setControl, and again after every emptying of the control's lists.
  virtual void attachToControl();
  // Called by the control before a training run.
  virtual void prepareRun();
};

class Engine : public CoreObject {
 public:
  // ---- Overrides of CoreObject. ----
  bool isKindOf(const char* name) const override;

  // Stores the control (null allowed); registration is the separate attachToControl.
  void setControl(StaticControl* control) { controlLink = control; }

  StaticControl* controlLink = nullptr;  // non-owning
};

// Exact comparison of two NUL-terminated texts; false when name is null.
bool sameName(const char* name, const char* className);

}  // namespace vesk
