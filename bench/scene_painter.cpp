/*
 * Paints a synthetic photo and roughens it with grain, both driven by a seed. paint_scene makes
 * one Dice and passes it by reference through the painters from back to front: sky and ground,
 * hills, objects, signs. They draw from a single random stream, so adding, removing or moving one
 * draw changes what is painted after it. Positions and most sizes are fractions of the picture's
 * width and height, so the scene scales with it. add_sensor_noise works on finished pixels with a
 * generator of its own.
 */
#include "scene_painter.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <algorithm>
#include <random>

namespace quorvel::bench {
namespace {

// One engine feeds all draws, and the distributions are made afresh for each call, so the engine
// holds the whole state. The C++ standard fixes the engine's output but not the distributions', so
// a seed repeats its picture only with the same standard library.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}

    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }
    // Both ends are included, unlike the upper end of real, so whole(0, 1) is a coin toss.
    int whole(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    // The arguments are lower bounds. Saturation is drawn up to 0.9, so saturation_low must not
    // exceed that.
    QColor colour(double saturation_low = 0.2, double value_low = 0.3)
    {
        return QColor::fromHsvF(static_cast<float>(real(0, 1)), static_cast<float>(real(saturation_low, 0.9)),
                                static_cast<float>(real(value_low, 1)));
    }
    template <typename T>
    const T& pick(const QList<T>& list) { return list[whole(0, static_cast<int>(list.size()) - 1)]; }

private:
    std::mt19937 engine_;
};

void paint_sky_and_ground(QPainter& p, Dice& dice, double w, double h, double horizon)
{
    QLinearGradient sky(0, 0, 0, horizon);
    const QColor sky_top = QColor::fromHsvF(static_cast<float>(dice.real(0.5, 0.7)), 0.6f, 0.7f);
    sky.setColorAt(0, sky_top);
    sky.setColorAt(1, dice.colour(0.1, 0.7).lighter(140));
    p.fillRect(QRectF(0, 0, w, horizon), sky);

    // The outer stop is fully transparent, so the glow fades into the sky already painted. Filling
    // only the sky's rectangle keeps it off the ground.
    QRadialGradient sun(QPointF(dice.real(0, w), dice.real(0, horizon * 0.7)), dice.real(0.05, 0.15) * w);
    sun.setColorAt(0, QColor(255, 255, 240));
    sun.setColorAt(0.3, QColor(255, 230, 170, 200));
    sun.setColorAt(1, QColor(255, 230, 170, 0));
    p.fillRect(QRectF(0, 0, w, horizon), sun);

    QLinearGradient ground(0, horizon, 0, h);
    ground.setColorAt(0, QColor::fromHsvF(static_cast<float>(dice.real(0.15, 0.4)), 0.5f, 0.55f));
    ground.setColorAt(1, QColor::fromHsvF(static_cast<float>(dice.real(0.05, 0.3)), 0.6f, 0.25f));
    p.fillRect(QRectF(0, horizon, w, h - horizon), ground);
}

void paint_hills(QPainter& p, Dice& dice, double w, double h, double horizon)
{
    // Later layers start lower and cover the earlier ones. With h = 1000 and the horizon at 400,
    // the bases lie at 400, 450 and 500, and each ridge point rises 20 to 200 above its base.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hill;
        hill.moveTo(0, h);
        const double base = horizon + layer * 0.05 * h;
        const int points = dice.whole(4, 9);
        // Counting up to and including points takes the ridge from edge to edge: 4 points on a
        // width of 1000 give x = 0, 250, 500, 750 and 1000.
        for (int i = 0; i <= points; ++i)
            hill.lineTo(w * i / points, base - dice.real(0.02, 0.2) * h);
        hill.lineTo(w, h);
        hill.closeSubpath();
        // The gradient starts at the highest level a ridge point can reach.
        QLinearGradient fill(0, base - 0.2 * h, 0, h);
        fill.setColorAt(0, dice.colour(0.3, 0.3));
        fill.setColorAt(1, dice.colour(0.3, 0.1).darker(200));
        p.fillPath(hill, fill);
    }
}

void paint_objects(QPainter& p, Dice& dice, double w, double h, double horizon)
{
    const int count = dice.whole(30, 70);
    for (int i = 0; i < count; ++i) {
        // Starting left of the picture lets an object be cut off by its edge.
        const double x = dice.real(-0.05, 1) * w;
        const double y = dice.real(0.2, 0.95) * h;
        if (dice.whole(0, 1) == 0) {
            // building with a lit side and windows
            const QRectF body(x, y - dice.real(0.05, 0.3) * h, dice.real(0.02, 0.12) * w, h);
            QLinearGradient wall(body.topLeft(), body.topRight());
            wall.setColorAt(0, dice.colour(0.0, 0.4));
            wall.setColorAt(1, dice.colour(0.0, 0.2).darker(160));
            p.fillRect(body, wall);
            const QColor window = dice.colour(0.1, 0.6);
            // Rows stop at the picture's lower edge, as a building can reach below it. Columns
            // stop early enough to leave a strip of wall at the right: a building 0.05 w wide has
            // panes starting 0.004, 0.016, 0.028 and 0.040 w from its left side.
            for (double wy = body.top() + 0.01 * h; wy < std::min(body.bottom(), h); wy += 0.025 * h)
                for (double wx = body.left() + 0.004 * w; wx < body.right() - 0.008 * w; wx += 0.012 * w)
                    p.fillRect(QRectF(wx, wy, 0.006 * w, 0.012 * h), window);
        } else {
            // tree: trunk and a shaded crown
            const double r = dice.real(0.02, 0.07) * w;
            // The trunk starts at the crown's centre and is painted first, so the crown hides its
            // top.
            p.fillRect(QRectF(x - r * 0.1, y, r * 0.2, r * 1.5), QColor(80, 55, 35));
            QRadialGradient crown(QPointF(x - r * 0.3, y - r * 0.3), r * 1.3);
            crown.setColorAt(0, QColor::fromHsvF(static_cast<float>(dice.real(0.2, 0.4)), 0.6f, 0.75f));
            crown.setColorAt(1, QColor::fromHsvF(static_cast<float>(dice.real(0.2, 0.4)), 0.8f, 0.2f));
            p.setBrush(crown);
            // Without this the crown would get an outline.
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(x, y), r, r * dice.real(0.8, 1.3));
        }
    }
    // grass strokes in the foreground
    const int strokes = static_cast<int>(w * h / 2500);
    // One stroke for every 2500 pixels, so 4000 x 3000 gives 4800 and the density stays the same
    // at any size.
    for (int i = 0; i < strokes; ++i) {
        const double x = dice.real(0, w);
        const double y = dice.real(horizon + 0.2 * (h - horizon), h);
        p.setPen(QPen(QColor::fromHsvF(static_cast<float>(dice.real(0.18, 0.35)), 0.7f,
                                       static_cast<float>(dice.real(0.2, 0.7))),
                      dice.real(1, 3)));
        p.drawLine(QPointF(x, y), QPointF(x + dice.real(-0.004, 0.004) * w, y - dice.real(0.005, 0.03) * h));
    }
}

void paint_signs(QPainter& p, Dice& dice, double w, double h)
{
    static const QStringList words = {"CAFÉ",     "Bahnhof", "駅前",      "OPEN",  "Via Roma 12",
                                      "Hôtel",    "Est. 1987", "写真館", "Parking", "Boulangerie"};
    QFont font(QStringLiteral("DejaVu Sans"));
    const int signs = dice.whole(3, 8);
    for (int i = 0; i < signs; ++i) {
        font.setPixelSize(static_cast<int>(dice.real(0.02, 0.07) * h));
        font.setBold(dice.whole(0, 1) == 1);
        p.setFont(font);
        const QString text = dice.pick(words);
        const QPointF at(dice.real(0, 0.8) * w, dice.real(0.3, 0.9) * h);
        // Measured with the font just set on the painter, so that the plate behind the text fits
        // it.
        const QRectF box = p.boundingRect(QRectF(at, QSizeF(w, h)), Qt::AlignLeft | Qt::AlignTop, text);
        p.fillRect(box.adjusted(-8, -4, 8, 4), dice.colour(0.5, 0.2));
        p.setPen(dice.colour(0.0, 0.8));
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    }
}

}  // namespace

QImage paint_scene(QSize size, std::uint32_t seed)
{
    Dice dice(seed);
    QImage image(size, QImage::Format_RGB32);
    const double w = size.width();
    const double h = size.height();
    const double horizon = h * dice.real(0.35, 0.6);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint_sky_and_ground(p, dice, w, h, horizon);
    paint_hills(p, dice, w, h, horizon);
    paint_objects(p, dice, w, h, horizon);
    paint_signs(p, dice, w, h);
    return image;
}

void add_sensor_noise(QImage& image, int amplitude, std::uint32_t seed)
{
    if (amplitude <= 0)
        return;
    // A xorshift state of zero would stay zero for ever. Setting the lowest bit prevents that, and
    // makes seeds 6 and 7 give the same grain.
    std::uint32_t state = seed | 1u;
    auto next = [&state] {
        // xorshift32: plenty for grain, and fast on 12 million pixels
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // An amplitude of 6 gives a span of 13, so grain runs from -6 to 6, and a colour span of 13 /
    // 3 + 1 = 5, so tint runs from -2 to 2.
    const int span = 2 * amplitude + 1;
    const int colour_span = span / 3 + 1;
    for (int y = 0; y < image.height(); ++y) {
        // The cast needs an image with 32 bits a pixel, such as paint_scene returns.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t r = next();
            const int grain = static_cast<int>(r % static_cast<std::uint32_t>(span)) - amplitude;
            // The tint comes from the upper half of the same random number, which saves a second
            // draw for each pixel.
            const int tint = static_cast<int>((r >> 16) % static_cast<std::uint32_t>(colour_span)) - colour_span / 2;
            const QRgb px = line[x];
            // Tint pushes red and blue in opposite directions and leaves green alone. The clamp
            // matters because qRgb keeps only the low eight bits: 256 would turn into 0.
            line[x] = qRgb(std::clamp(qRed(px) + grain + tint, 0, 255), std::clamp(qGreen(px) + grain, 0, 255),
                           std::clamp(qBlue(px) + grain - tint, 0, 255));
        }
    }
}

}  // namespace quorvel::bench
