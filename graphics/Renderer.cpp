#include "graphics/Renderer.h"

void RenderFrame() {}
