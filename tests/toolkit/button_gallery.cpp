// Draws every standard button of both generations at their sizes, in the application font, into
// one PNG for a look by eye (not a test):
//
//     xvfb-run -a -s "-screen 0 1280x800x24" build/tests/toolkit/toolkit_button_gallery buttons.png [ZOOM [X,Y,W,H]]
//
// ZOOM magnifies by whole pixels; X,Y,W,H crops (before the zoom) to part of the sheet.
//
// It prints, per button, the caption's width and the room the button gives it.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "toolkit/app_font.h"
#include "toolkit/buttons.h"

using namespace korvan::toolkit;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool tahoma = useApplicationFont();
    QWidget sheet;
    auto* grid = new QGridLayout(&sheet);
    grid->addWidget(new QLabel(tahoma ? QStringLiteral("Tahoma 8") : QStringLiteral("fonte da plataforma")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("TeBitBtn2")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("TeBitBtn")), 0, 2);
    for (int k = eIncluir; k < kKindCount; ++k) {
        const auto kind = TKindPersonalizado(k);
        auto* second = new TeBitBtn2;
        auto* first = new TeBitBtn;
        second->setKindPersonalizado(kind);
        first->setKindPersonalizado(kind);
        grid->addWidget(new QLabel(QString::number(k)), k, 0);
        grid->addWidget(second, k, 1, Qt::AlignLeft);
        grid->addWidget(first, k, 2, Qt::AlignLeft);
    }
    sheet.show();
    app.processEvents();
    for (const KindBitBtn* b : sheet.findChildren<KindBitBtn*>()) {
        const ButtonGeometry g = b->contentGeometry();
        std::printf("%-2d %-9s %2dx%-2d %-14s caption %2dx%-2d room %2dx%-2d glyph %2dx%-2d%s%s\n",
                    int(b->kindPersonalizado()), b->metaObject()->className() + 17, b->width(), b->height(),
                    qPrintable(b->caption()), g.caption.width(), g.caption.height(), g.area.width(),
                    g.area.height(), g.glyph.width(), g.glyph.height(),
                    g.caption.isEmpty() || g.area.contains(g.caption) ? "" : "  CLIPPED",
                    g.caption.intersects(g.glyphDrawn) ? "  OVER THE GLYPH" : "");
    }
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("buttons.png");
    const int zoom = argc > 2 ? qMax(1, atoi(argv[2])) : 1;   // whole pixels, to see the edges
    QRect crop;
    if (argc > 3) {
        const QStringList n = QString::fromLocal8Bit(argv[3]).split(QLatin1Char(','));
        if (n.size() == 4)
            crop = QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
    }
    const QPixmap shot = sheet.grab(crop.isValid() ? crop : QRect(QPoint(0, 0), QSize(-1, -1)));
    if (!shot.scaled(shot.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
