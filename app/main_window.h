#pragma once
// The program's main window until the import window takes its place: it shows the company the
// program was started for (directories, work tables, user, configuration) and closes with
// "&Fechar" or Esc. Closing it ends the program.
#include <QWidget>

namespace korvan::app {

class TDM1;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Sets the data module's user (parameter 4, or "IMP") as the import window does.
    explicit MainWindow(TDM1& dm, QWidget* parent = nullptr);

private:
    TDM1& dm_;
};

} // namespace korvan::app
