// Draws the program's artwork (header, icons, headings, progress chunk, the
// loading animation) and writes it to the folder given on the command line.
// Usage: pwg_make_images <output folder>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTextStream>
#include <QVector>
#include <QtMath>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <map>
#include <utility>

namespace {

// Paints the program's artwork with QPainter and writes it to one folder, which main() sets before
// any drawing function runs. A still picture starts as a transparent canvas(), is painted, and
// goes through save() to writePng(). The loading animation takes another path: writeGif() reduces
// its frames to one palette, packs them with lzw(), writes the file and reads it back to compare.
// A failed write does not stop the run; it adds to the shared count in failures, and main() turns
// a count above zero into exit code 1.
const QColor orange(241, 157, 73);
const QColor deepOrange(214, 118, 34);
const QColor headerText(235, 235, 235);
const QColor headingGrey(118, 118, 118);
const QColor linkBlue(0, 75, 145);

QString outputDir;
int failures = 0;

QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill stray pixels would show
    // wherever nothing is painted.
    image.fill(Qt::transparent);
    return image;
}

QFont font(int pixelSize, bool bold = false) {
    QFont f(QStringLiteral("Liberation Sans"));
    // A pixel size, unlike a point size, does not depend on the screen's resolution, so the text
    // fits the fixed canvas heights.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void beginPainter(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// True when no pixel of the image lets anything through.
bool isOpaque(const QImage& image) {
    // In this format a scan line can be read as an array of QRgb, whatever format the caller's
    // image has.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return false;
            }
        }
    }
    return true;
}

// Writes 8-bit rows without PNG row filters, at the best deflate level. Most of the
// artwork is flat colour and gradients, which deflate packs as small without the filters,
// and the program then reads the first window's images at every start without undoing a
// filter per byte. An image without a transparent pixel is written without its alpha
// channel: the toolkit then takes its rows as they are, where an opaque image with an alpha
// channel is scanned for transparency and copied into an opaque format after decoding.
bool writePng(const QImage& image, const QString& path) {
    const bool opaque = isOpaque(image);
    // Both formats keep their bytes in the order R, G, B (and A) that libpng expects. RGBA8888
    // also undoes the canvas's premultiplied alpha, as PNG stores colours unmultiplied.
    const QImage rows =
        image.convertToFormat(opaque ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero.
    // The file, the rows and both png pointers are set up before it and not reassigned afterwards,
    // so they are still valid in the clean-up branch.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(
        png, &file,
        [](png_structp writer, png_bytep data, png_size_t length) {
            auto* out = static_cast<QFile*>(png_get_io_ptr(writer));
            // png_error does not return: a short write ends in the setjmp branch above, and
            // writePng answers false.
            if (out->write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length)) {
                png_error(writer, "write failed");
            }
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, png_uint_32(rows.dotsPerMeterX()), png_uint_32(rows.dotsPerMeterY()),
                 PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < rows.height(); ++y) {
        // Rows are fetched one by one because QImage pads each to a multiple of 4 bytes. An RGB
        // row 550 pixels wide has 1650 bytes of data in 1652 of storage, and libpng reads only the
        // 1650.
        png_write_row(png, rows.constScanLine(y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Flushing here brings out an error that QFile's buffer would otherwise hide until the file is
    // closed, after the result was given.
    return file.flush();
}

void save(const QImage& image, const QString& name) {
    const QString path = QDir(outputDir).filePath(name);
    if (!writePng(image, path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s %dx%d\n", qPrintable(name), image.width(), image.height());
}

// The program's mark: a paper dart seen from above, a light upper wing over
// an orange lower wing, inside the square `box`.
void drawWingMark(QPainter& painter, const QRectF& box, const QColor& upper) {
    // Maps fractions of the box to canvas points, each axis scaled on its own. In the box (14, 12,
    // 32, 30) the keel at (0.50, 0.96) lands on (30, 40.8).
    auto at = [&box](qreal x, qreal y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    const QPointF tail = at(0.02, 0.46);
    const QPointF nose = at(0.98, 0.06);
    const QPointF fold = at(0.40, 0.62);
    const QPointF keel = at(0.50, 0.96);
    const QPointF notch = at(0.30, 0.74);

    // The three polygons meet along shared edges, so an outline would draw seams between the
    // wings.
    painter.setPen(Qt::NoPen);
    painter.setBrush(deepOrange);
    painter.drawPolygon(QPolygonF({fold, nose, keel}));
    painter.setBrush(orange.darker(130));
    painter.drawPolygon(QPolygonF({fold, keel, notch}));
    painter.setBrush(upper);
    painter.drawPolygon(QPolygonF({tail, nose, fold}));
}

// A text picture whose size is that of the text plus `pad` on each side.
QImage textImage(const QString& text, const QFont& f, const QColor& colour, int height,
                 int pad = 1) {
    const QFontMetrics metrics(f);
    QImage image = canvas(metrics.horizontalAdvance(text) + 2 * pad, height);
    QPainter painter(&image);
    beginPainter(painter);
    painter.setFont(f);
    painter.setPen(colour);
    // Centres the span from ascent to descent, not the glyphs actually drawn, so texts in the same
    // font and height share a baseline. With height 32, ascent 22 and descent 5 the baseline is
    // 24, and the text spans 2 to 29.
    const int baseline = (height + metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(pad, baseline, text);
    return image;
}

void headerBackground() {
    QImage image = canvas(550, 60);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, 0, 60);
    fill.setColorAt(0.0, QColor(74, 74, 74));
    fill.setColorAt(0.55, QColor(48, 48, 48));
    fill.setColorAt(1.0, QColor(34, 34, 34));
    // The gradient covers the whole picture first and the lines go over it. It leaves no
    // transparent pixel, so writePng stores this image without alpha.
    painter.fillRect(image.rect(), fill);
    painter.fillRect(QRect(0, 0, 550, 1), QColor(96, 96, 96));
    painter.fillRect(QRect(0, 57, 550, 3), orange);
    painter.fillRect(QRect(0, 56, 550, 1), QColor(20, 20, 20));
    painter.end();
    save(image, QStringLiteral("pwgHeaderBg.png"));
}

void headerWordmark() {
    // Transparent all round: the main window centres it as a background that
    // would otherwise repeat at the edges.
    QImage image = canvas(200, 56);
    QPainter painter(&image);
    beginPainter(painter);
    drawWingMark(painter, QRectF(14, 12, 32, 30), headerText);
    const QFont f = font(24, true);
    painter.setFont(f);
    painter.setPen(headerText);
    const QFontMetrics metrics(f);
    // The mark ends at x 46, which leaves a gap of 8 pixels before the name.
    painter.drawText(54, (56 + metrics.ascent() - metrics.descent()) / 2,
                     QStringLiteral("Paperwing"));
    painter.end();
    save(image, QStringLiteral("pwgTextImage.png"));
}

void optionsButton() {
    QImage image = canvas(24, 24);
    QPainter painter(&image);
    beginPainter(painter);
    const QPointF centre(12, 12);
    QPainterPath gear;
    gear.addEllipse(centre, 7.0, 7.0);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        // The tooth is built around the origin, from 11 to 5 above it, so that it can be turned
        // there. It reaches 2 pixels into the disc of radius 7, which makes the union one
        // connected shape.
        tooth.addRoundedRect(QRectF(-2.2, -11, 4.4, 6), 1.0, 1.0);
        QTransform turn;
        // QTransform applies the last call first: a point is rotated about the origin and then
        // moved to the centre. For i = 2 the tooth's top (0, -11) turns to (11, 0) and ends at
        // (23, 12), pointing right.
        turn.translate(centre.x(), centre.y());
        turn.rotate(i * 45.0);
        gear = gear.united(turn.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(centre, 3.0, 3.0);
    // The hole is cut out of the path, not painted over, so it stays transparent and the header
    // shows through.
    gear = gear.subtracted(hole);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(225, 225, 225));
    painter.drawPath(gear);
    painter.end();
    save(image, QStringLiteral("options_button.png"));
}

void headings() {
    const QFont f = font(24);
    // The plural picture sits right after the singular one, so both share
    // height and baseline and the "s" has no left padding.
    save(textImage(QStringLiteral("Your Document"), f, headingGrey, 32),
         QStringLiteral("yourDocuments.png"));
    save(textImage(QStringLiteral("s"), f, headingGrey, 32, 0),
         QStringLiteral("yourDocumentPlural.png"));
    save(textImage(QStringLiteral("Delivery Options"), f, headingGrey, 32),
         QStringLiteral("deliveryOptions.png"));
}

void drawWarning(QPainter& painter, qreal size) {
    // All measures are fractions of the size, so one routine serves both icons. At size 48 the
    // margin is 2.88, the bar is 5.76 wide and runs from y 15.84 to 32.16, and the dot is centred
    // at 37.44.
    const qreal m = size * 0.06;
    QPainterPath triangle;
    triangle.moveTo(size / 2, m);
    triangle.lineTo(size - m, size - m * 1.4);
    triangle.lineTo(m, size - m * 1.4);
    triangle.closeSubpath();
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, QColor(255, 214, 92));
    fill.setColorAt(1, QColor(236, 164, 28));
    // The edge scales too but never gets thinner than one pixel: 2 at size 48, and 1 at size 14,
    // where the quotient is only about 0.58.
    QPen edge(QColor(176, 112, 10), qMax<qreal>(1.0, size / 24.0));
    edge.setJoinStyle(Qt::RoundJoin);
    painter.setPen(edge);
    painter.setBrush(fill);
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(51, 51, 51));
    const qreal w = size * 0.12;
    painter.drawRoundedRect(QRectF(size / 2 - w / 2, size * 0.33, w, size * 0.34), w / 3, w / 3);
    painter.drawEllipse(QPointF(size / 2, size * 0.78), w * 0.62, w * 0.62);
}

void warnings() {
    for (int size : {14, 48}) {
        QImage image = canvas(size, size);
        QPainter painter(&image);
        beginPainter(painter);
        drawWarning(painter, size);
        painter.end();
        save(image,
             size == 14 ? QStringLiteral("warningSmall.png") : QStringLiteral("warning.png"));
    }
}

void information() {
    QImage image = canvas(48, 48);
    QPainter painter(&image);
    beginPainter(painter);
    // The highlight sits up and left of the disc's centre (24, 24). The disc's farthest point is
    // about 32.7 away, so radius 34 spreads the gradient over all of it.
    QRadialGradient fill(QPointF(18, 14), 34);
    fill.setColorAt(0, QColor(86, 148, 214));
    fill.setColorAt(1, linkBlue);
    painter.setPen(QPen(QColor(0, 52, 104), 1.5));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(3, 3, 42, 42));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(24, 14.5), 3.2, 3.2);
    painter.drawRoundedRect(QRectF(21, 20, 6, 17), 2, 2);
    painter.end();
    save(image, QStringLiteral("information.png"));
}

void progressChunk() {
    // Stripes repeat every 12 pixels across, so the tile joins seamlessly as
    // the chunk grows.
    QImage image = canvas(24, 25);
    for (int y = 0; y < image.height(); ++y) {
        // Runs from 0 in the first row to exactly 1 in the last, so both end colours are reached.
        const qreal t = qreal(y) / (image.height() - 1);
        const QColor top(252, 190, 116), bottom(224, 124, 36);
        QColor base = QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * t,
                                       top.greenF() + (bottom.greenF() - top.greenF()) * t,
                                       top.blueF() + (bottom.blueF() - top.blueF()) * t);
        for (int x = 0; x < image.width(); ++x) {
            // Adding y shifts the stripes by one pixel per row, which makes them diagonal. The
            // tile's width must stay a multiple of 12: column 24 would then look like column 0, as
            // the next tile needs.
            QColor c = ((x + y) % 12) < 6 ? base.lighter(112) : base;
            image.setPixelColor(x, y, c);
        }
    }
    save(image, QStringLiteral("pwgProgress_frame_0001.png"));
}

void dropArrow() {
    QImage image = canvas(72, 84);
    QPainter painter(&image);
    beginPainter(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(orange);
    painter.drawRoundedRect(QRectF(26, 2, 20, 40), 4, 4);
    QPainterPath head;
    head.moveTo(6, 36);
    head.lineTo(66, 36);
    head.lineTo(36, 68);
    head.closeSubpath();
    QPainterPathStroker round;
    round.setWidth(6);
    round.setJoinStyle(Qt::RoundJoin);
    // The stroke adds 3 pixels on each side of the outline and rounds the corners. The head's
    // upper edge, 6 to 66 in the path, becomes about 3 to 69 and still fits the width of 72.
    painter.drawPath(head.united(round.createStroke(head)));
    // The tray the files drop into.
    QPen tray(orange, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tray);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(
        QPolygonF({QPointF(5, 68), QPointF(5, 80), QPointF(67, 80), QPointF(67, 68)}));
    painter.end();
    save(image, QStringLiteral("pwgArrow.png"));
}

void registrationPictures() {
    save(textImage(QStringLiteral("Register Paperwing"), font(28), headingGrey, 42),
         QStringLiteral("registerPaperwing.png"));

    const QFont f = font(26);
    const QString text = QStringLiteral("Thank you for registering!");
    const QFontMetrics metrics(f);
    // The text starts at 46, 10 pixels after the disc that ends at 36, and 2 pixels remain on the
    // right.
    QImage image = canvas(46 + metrics.horizontalAdvance(text) + 2, 44);
    QPainter painter(&image);
    beginPainter(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(orange);
    painter.drawEllipse(QRectF(2, 5, 34, 34));
    QPen tick(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tick);
    painter.drawPolyline(QPolygonF({QPointF(11, 22), QPointF(17, 29), QPointF(28, 15)}));
    painter.setFont(f);
    painter.setPen(headingGrey);
    painter.drawText(46, (44 + metrics.ascent() - metrics.descent()) / 2, text);
    painter.end();
    save(image, QStringLiteral("thankYou.png"));
}

void makerLogo() {
    // The maker's name and the reader's name side by side, fitted to 102x21.
    const QString maker = QStringLiteral("tarvel");
    const QString reader = QStringLiteral("lumora");
    int size = 18;
    QFont bold = font(size, true), light = font(size);
    // The fonts are captured by reference, so each call measures their current size. The 4 is the
    // gap for the dot between the names.
    auto width = [&] {
        return QFontMetrics(bold).horizontalAdvance(maker) + 4 +
               QFontMetrics(light).horizontalAdvance(reader);
    };
    // The limit of 98 leaves 2 pixels on each side of the 102. Shrinking stops at size 8, even if
    // the names are still wider then.
    while (width() > 98 && size > 8) {
        --size;
        bold = font(size, true);
        light = font(size);
    }
    QImage image = canvas(102, 21);
    QPainter painter(&image);
    beginPainter(painter);
    const QFontMetrics metrics(bold);
    const int baseline = (21 + metrics.ascent() - metrics.descent()) / 2;
    int x = (102 - width()) / 2;
    painter.setFont(bold);
    painter.setPen(QColor(80, 80, 80));
    painter.drawText(x, baseline, maker);
    x += QFontMetrics(bold).horizontalAdvance(maker);
    painter.setPen(Qt::NoPen);
    painter.setBrush(orange);
    painter.drawEllipse(QPointF(x + 2, baseline - 2), 1.6, 1.6);
    x += 4;
    painter.setFont(light);
    painter.setPen(linkBlue);
    painter.drawText(x, baseline, reader);
    painter.end();
    save(image, QStringLiteral("tarvelLumoraLogo.png"));
}

// ---- GIF89a writer (LZW), enough for a small looping animation ----

class BitWriter {
public:
    // Packs codes with the lowest bit first, as GIF requires. put(256, 9) emits 0x00 and keeps one
    // bit; put(3, 9) then makes the buffer 7 with 10 bits, emits 0x07 and keeps two. At most 7
    // bits stay behind, so a 12-bit code fits the 32-bit buffer easily.
    void put(int code, int bits) {
        m_buffer |= quint32(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_bytes.append(char(m_buffer & 0xff));
            m_buffer >>= 8;
            m_count -= 8;
        }
    }
    // Pads the last partial byte with zero bits. To be called once, after the last code: the
    // leftover bits are not cleared, so a second call would append them again.
    QByteArray finish() {
        if (m_count > 0) {
            m_bytes.append(char(m_buffer & 0xff));
        }
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_buffer = 0;
    int m_count = 0;
};

// Replaces runs of indices seen before by single codes; the table maps a known run's code and the
// next index to the longer run's code. The input must not be empty, and each index must be below
// the clear code. For 5, 5, 5, 5 with code size 8 the output is 256 (clear), 5, 258, 5, 257 (end),
// where 258 stands for the pair 5, 5.
QByteArray lzw(const QByteArray& indices, int minCodeSize) {
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    BitWriter out;
    std::map<std::pair<int, int>, int> table;
    int next = end + 1;
    int width = minCodeSize + 1;
    out.put(clear, width);
    int prefix = quint8(indices.at(0));
    for (int i = 1; i < indices.size(); ++i) {
        const int c = quint8(indices.at(i));
        const auto found = table.find({prefix, c});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        out.put(prefix, width);
        if (next < 4096) {
            table[{prefix, c}] = next++;
            // The decoder learns each entry one code later than it is made here, so the width
            // grows only after code 512 is assigned and next is 513, not when next reaches 512.
            // Growing earlier would put the two out of step.
            if (next > (1 << width) && width < 12) {
                ++width;
            }
        } else {
            // All 4096 codes of 12 bits are used up. The clear code must go out at the old width,
            // since the decoder returns to the starting width only after reading it.
            out.put(clear, width);
            table.clear();
            next = end + 1;
            width = minCodeSize + 1;
        }
        // The index that ended the run was not written yet; it begins the next one.
        prefix = c;
    }
    out.put(prefix, width);
    out.put(end, width);
    return out.finish();
}

// GIF stores 16-bit numbers low byte first: 300 becomes 0x2c, 0x01.
void putShort(QByteArray& data, int value) {
    data.append(char(value & 0xff));
    data.append(char((value >> 8) & 0xff));
}

// Frames are flattened on white; pixels that stay fully transparent keep the
// transparent index 0.
void writeGif(const QString& name, const QVector<QImage>& frames, int delayCentiseconds) {
    // The frames must not be empty and must all have the first one's size, which is used for the
    // header and for every pixel loop.
    const int width = frames.first().width();
    const int height = frames.first().height();
    // Entry 0 is reserved for transparency and is not in lookup, so an opaque white pixel gets an
    // entry of its own.
    QVector<QRgb> palette{qRgb(255, 255, 255)};
    QMap<QRgb, int> lookup;
    QVector<QByteArray> indexed;
    for (const QImage& frame : frames) {
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
        QByteArray pixels(width * height, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const QRgb p = argb.pixel(x, y);
                const int a = qAlpha(p);
                if (a == 0) {
                    continue;
                }
                // GIF has no partial transparency, so a soft edge is mixed with white here. A grey
                // of 70 at alpha 128 becomes 162, which the step below rounds to 164.
                auto blend = [a](int c) { return (c * a + 255 * (255 - a)) / 255; };
                // Coarse steps keep the palette within 255 colours.
                auto step = [](int c) { return qMin(255, (c + 2) / 4 * 4); };
                const QRgb flat =
                    qRgb(step(blend(qRed(p))), step(blend(qGreen(p))), step(blend(qBlue(p))));
                auto it = lookup.find(flat);
                if (it == lookup.end()) {
                    // One index is a single byte. Giving up here happens before the file is
                    // opened, so nothing is written.
                    if (palette.size() >= 256) {
                        std::fprintf(stderr, "%s: too many colours\n", qPrintable(name));
                        ++failures;
                        return;
                    }
                    it = lookup.insert(flat, palette.size());
                    palette.append(flat);
                }
                pixels[y * width + x] = char(it.value());
            }
        }
        indexed.append(pixels);
    }
    // The header below announces 256 entries, so the unused ones are filled to keep the following
    // data in place.
    palette.resize(256, qRgb(0, 0, 0));

    QByteArray gif("GIF89a");
    putShort(gif, width);
    putShort(gif, height);
    gif.append(char(0xf7)); // global colour table of 256 entries
    gif.append(char(0));
    gif.append(char(0));
    for (QRgb c : palette) {
        gif.append(char(qRed(c)));
        gif.append(char(qGreen(c)));
        gif.append(char(qBlue(c)));
    }
    // Loop for ever.
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    putShort(gif, 0);
    gif.append(char(0));
    for (const QByteArray& pixels : indexed) {
        gif.append("\x21\xf9\x04", 3);
        // The value is disposal method 2 shifted left by two, plus the transparency flag. Without
        // the disposal, the previous frame's dots would show through the transparent pixels of the
        // next.
        gif.append(char(0x09)); // restore to background, transparent colour given
        putShort(gif, delayCentiseconds);
        gif.append(char(0)); // transparent index
        gif.append(char(0));
        gif.append(char(0x2c));
        putShort(gif, 0);
        putShort(gif, 0);
        putShort(gif, width);
        putShort(gif, height);
        gif.append(char(0));
        // The smallest code size, which must match the one passed to lzw() below.
        gif.append(char(8));
        const QByteArray data = lzw(pixels, 8);
        // The data goes out in blocks whose length fits one byte, and a block of length zero ends
        // it. 600 bytes become blocks of 255, 255 and 90.
        for (int i = 0; i < data.size(); i += 255) {
            const QByteArray block = data.mid(i, 255);
            gif.append(char(block.size()));
            gif.append(block);
        }
        gif.append(char(0));
    }
    gif.append(char(0x3b));

    QFile file(QDir(outputDir).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(gif) != gif.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        ++failures;
        return;
    }
    // Closing writes out the buffered bytes before the reader opens the same path.
    file.close();

    // Read it back: every frame must decode to exactly the pixels written.
    QImageReader reader(file.fileName(), "gif");
    for (int f = 0; f < indexed.size(); ++f) {
        const QImage back = reader.read().convertToFormat(QImage::Format_ARGB32);
        // A frame that did not decode skips this loop and is reported after it. Index i counts row
        // by row: 33 at width 32 is the pixel (1, 1).
        for (int i = 0; i < width * height && !back.isNull(); ++i) {
            const int index = quint8(indexed[f].at(i));
            const QRgb got = back.pixel(i % width, i / width);
            const bool same = index == 0 ? qAlpha(got) == 0 : got == (palette[index] | 0xff000000u);
            if (!same) {
                std::fprintf(stderr, "%s: frame %d decodes wrongly at %d\n", qPrintable(name), f,
                             i);
                ++failures;
                return;
            }
        }
        if (back.isNull()) {
            std::fprintf(stderr, "%s: frame %d does not decode\n", qPrintable(name), f);
            ++failures;
            return;
        }
    }
    std::printf("%s %dx%d, %d frames\n", qPrintable(name), width, height, int(frames.size()));
}

void loadingAnimation() {
    const int dots = 12;
    QVector<QImage> frames;
    for (int frame = 0; frame < dots; ++frame) {
        QImage image = canvas(32, 32);
        QPainter painter(&image);
        beginPainter(painter);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < dots; ++i) {
            // The leading dot is darkest; the ones behind it fade out.
            const int age = (frame - i + dots) % dots;
            const int level = qMin(225, 70 + age * 16);
            painter.setBrush(QColor(level, level, level));
            // The quarter turn back puts dot 0 at the top; with y pointing down, rising angles go
            // clockwise.
            const qreal angle = qDegreesToRadians(i * 360.0 / dots - 90.0);
            painter.drawEllipse(QPointF(16 + 11 * qCos(angle), 16 + 11 * qSin(angle)), 2.6, 2.6);
        }
        painter.end();
        frames.append(image);
    }
    // A delay of 8 hundredths over 12 frames makes one turn last 0.96 seconds. After the last
    // frame the darkest dot moves from 11 to 0, so the loop has no jump.
    writeGif(QStringLiteral("loading.gif"), frames, 8);
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which loads the platform. The object itself is
    // needed for fonts and text, though no window is opened.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    outputDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outputDir)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    headerBackground();
    headerWordmark();
    optionsButton();
    headings();
    warnings();
    information();
    progressChunk();
    dropArrow();
    registrationPictures();
    makerLogo();
    loadingAnimation();
    return failures == 0 ? 0 : 1;
}
