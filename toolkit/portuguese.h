#pragma once
// Portuguese (Brazil) for the whole program, whatever the machine's locale (Qt Core only: the
// unattended mode calls it too). Call once, right after the application object is made, and the
// windowed program calls preparePortuguese before it:
//
//     korvan::toolkit::preparePortuguese();
//     QApplication app(argc, argv);
//     korvan::toolkit::installPortuguese();
//
// It makes pt_BR the default QLocale (number editors read and write "1.234,56", calendars name
// their days and months in Portuguese) and loads Qt's own texts in Portuguese (qtbase: the file
// dialog, the colour dialog, message-box buttons, context menus of edits), with the file types
// that translation lacks ("Pasta").
#include <QString>

namespace korvan::toolkit {

// Before the application object: the dates Qt's own widgets take from the system locale (the file
// dialog's list) in pt_BR ("14/12/2026 20:07"), through LC_TIME alone. Numbers keep the machine's
// notation, in Qt's system locale and in the C library alike (LC_NUMERIC and LC_ALL are never set
// to a Brazilian locale). Qt reads the system locale once, at its first use: a library that uses it
// while it loads (Qt Quick, which the browser windows bring in, does) reads it before main, and the
// file dialog then keeps the machine's dates.
void preparePortuguese();

// Whether Qt's translations were found and installed (the locale is set either way). Their folder
// is Qt's translations folder unless `folder` is given.
bool installPortuguese(const QString& folder = {});

} // namespace korvan::toolkit
