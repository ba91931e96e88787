#pragma once
// Test backend of the window: nothing is shown; messages come only from PostMessage, and
// message boxes go to standard error.
#include "platform/window/Window.h"

namespace platform {

class HeadlessWindow final : public Window {
  public:
    bool Create(const WindowDesc& desc) override;
    bool Exists() const override { return exists_; }
    void Destroy() override;
    const WindowDesc& Desc() const { return desc_; }

  private:
    WindowDesc desc_;
    bool exists_ = false;
};

}  // namespace platform
