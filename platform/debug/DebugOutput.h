#pragma once
// The debugger output: where the profiler writes its report at shutdown.
//
// Real backend: standard error, as UTF-8. Test backend: a capture that tests read back.
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class DebugOutput {
  public:
    virtual ~DebugOutput() = default;
    virtual void Write(std::wstring_view text) = 0;
};

class StderrDebugOutput final : public DebugOutput {
  public:
    void Write(std::wstring_view text) override;
};

class CapturedDebugOutput final : public DebugOutput {
  public:
    void Write(std::wstring_view text) override { text_ += text; }
    const std::wstring& Text() const { return text_; }
    void Clear() { text_.clear(); }

  private:
    std::wstring text_;
};

DebugOutput& ActiveDebugOutput();
void SetActiveDebugOutput(std::unique_ptr<DebugOutput> output);

// Writes text to the active debug output.
void OutputDebugText(std::wstring_view text);

}  // namespace platform
