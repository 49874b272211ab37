#pragma once
// Portuguese (Brazil) for the whole program, whatever the machine's locale (Qt Core only: the
// unattended mode calls it too). Call once, right after the application object is made:
//
//     QApplication app(argc, argv);
//     korvan::toolkit::installPortuguese();
//
// It makes pt_BR the default QLocale (number editors read and write "1.234,56", calendars name
// their days and months in Portuguese) and loads Qt's own texts in Portuguese (qtbase: the file
// dialog, the colour dialog, message-box buttons, context menus of edits).
#include <QString>

namespace korvan::toolkit {

// Whether Qt's translations were found and installed (the locale is set either way). Their folder
// is Qt's translations folder unless `folder` is given.
bool installPortuguese(const QString& folder = {});

} // namespace korvan::toolkit
