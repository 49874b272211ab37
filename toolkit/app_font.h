#pragma once
// The application font. The windows are laid out for Tahoma at 8 points; useApplicationFont()
// makes it the font of every widget when it is installed (the Debian package fonts-wine ships a
// free font with Tahoma's metrics, in a folder fontconfig does not search, so it is loaded from
// there), and leaves the platform's font when it is not.
//
//     QApplication application(argc, argv);
//     toolkit::useApplicationFont();
#include <QString>

namespace korvan::toolkit {

inline constexpr int kApplicationFontPoints = 8;
QString applicationFontFamily();   // "Tahoma"

// Makes sure Tahoma is known to the application (loading it from the fonts-wine folder when the
// system does not list it). False when it cannot be found. Needs a QGuiApplication.
bool loadApplicationFont();
// Sets Tahoma 8 as the application font when loadApplicationFont() finds it; returns whether it did.
bool useApplicationFont();

} // namespace korvan::toolkit
