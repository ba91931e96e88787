#pragma once

// Base of the long-lived managers: started with initialize, stopped with destroy.
class Initializer {
  public:
    virtual void initialize() = 0;
    virtual void destroy() = 0;
    virtual ~Initializer() = default;

  protected:
    Initializer() = default;
    Initializer(const Initializer&) = default;
    Initializer& operator=(const Initializer&) = default;
};
