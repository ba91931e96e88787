#pragma once

// Times profiled sections with the performance counter and reports them at shutdown.
class CHWProfile {
  public:
    // Writes the report to the debug output.
    void Report();
    // Forgets every section.
    void Reset();
};

extern CHWProfile profiler;
