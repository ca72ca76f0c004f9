// The size of the device's screen in pixels: the window, every frame and
// both layers have it.
#pragma once

constexpr int screenWidth = 1024;
constexpr int screenHeight = 600;
