// Widget tests: the application font made larger, as a high scale factor
// makes it, for the life of the object, and put back however the test ends.
#pragma once

#include <QApplication>
#include <QFont>

namespace tovrin::test {

class LargerFont {
public:
    explicit LargerFont(double factor) : before_(QApplication::font())
    {
        QFont scaled = before_;
        scaled.setPointSizeF(before_.pointSizeF() * factor);
        QApplication::setFont(scaled);
    }
    ~LargerFont() { QApplication::setFont(before_); }
    LargerFont(const LargerFont&) = delete;
    LargerFont& operator=(const LargerFont&) = delete;

private:
    QFont before_;
};

}  // namespace tovrin::test
