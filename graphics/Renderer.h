#pragma once

// Draws one frame from the active camera (frame loop step 11): graphicsManager.Render().
void RenderFrame();
