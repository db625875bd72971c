// The validator behind every filtered text entry of the tabs and dialogs.
#pragma once

#include <QValidator>
#include <string_view>

class QLineEdit;

namespace tovrin {

// Accepts a proposed text only when the filter accepts all of it (every keystroke
// and every paste); anything else leaves the entry as it was.
class FilterValidator final : public QValidator {
public:
    using Filter = bool (*)(std::string_view);
    FilterValidator(Filter filter, QObject* parent) : QValidator(parent), filter_(filter) {}
    State validate(QString& input, int& pos) const override;

private:
    Filter filter_;
};

// Puts a filter on an entry; dragged files pass it by, to the window.
void filterentry(QLineEdit* entry, FilterValidator::Filter filter);

}  // namespace tovrin
