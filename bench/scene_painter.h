#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>

namespace quorvel::bench {

// A landscape-like picture: sky and ground gradients, a sun, hills,
// buildings, trees, grass strokes and a few signs with text. The same seed
// gives the same picture.
QImage paint_scene(QSize size, std::uint32_t seed);

// Adds grain like a camera sensor's: mostly brightness, a little colour.
// `amplitude` is the largest change of a channel value.
void add_sensor_noise(QImage& image, int amplitude, std::uint32_t seed);

}  // namespace quorvel::bench
