#include "kv/widgets/kit/number_validator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QLineEdit>

namespace kv {

namespace {

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// A comma is a decimal mark as the point is, in every language: German and French write one, and no field takes a
// thousands separator. Read the same whatever the locale; an ended number is written with the point.
bool is_decimal_mark(QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(','); }

struct parsed {
    enum { refused, no_digits, number } kind = refused;
    double value = 0.0;
};

// Optional sign, digits, and a decimal mark with at most `decimals` digits after it.
parsed parse(const QString& text, int decimals) {
    parsed p;
    const int n = int(text.size());
    int i = 0;
    const bool negative = i < n && text[i] == QLatin1Char('-');
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) ++i;
    const int whole_from = i;
    while (i < n && is_digit(text[i])) ++i;
    const QString whole = text.mid(whole_from, i - whole_from);
    QString fraction;
    if (i < n && is_decimal_mark(text[i])) {
        const int from = ++i;
        while (i < n && is_digit(text[i])) ++i;
        fraction = text.mid(from, i - from);
        // A whole-number field holds the mark as a point it does not need and refuses the digits after it, key by
        // key as a decimal too many: refusing the mark instead would run those digits together with the ones
        // before it ("2,5" as 25).
        if (fraction.size() > std::max(decimals, 0)) return p;
    }
    if (i != n) return p;
    if (whole.isEmpty() && fraction.isEmpty()) {
        p.kind = parsed::no_digits;
        return p;
    }
    p.kind = parsed::number;
    bool ok = false;
    const QString plain = (whole.isEmpty() ? QStringLiteral("0") : whole) +
                          (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
    p.value = plain.toDouble(&ok);
    // More digits than a double holds: beyond every end.
    if (!ok || !std::isfinite(p.value)) p.value = HUGE_VAL;
    if (negative) p.value = -p.value;
    return p;
}

}  // namespace

number_validator::number_validator(double start, double end, int decimals, QLineEdit* field)
    : QValidator(field), field_(field), start_(start), end_(end), decimals_(decimals) {}

number_validator::~number_validator() = default;

void number_validator::use_last_ended_text() {
    if (!field_) return;
    auto held = std::make_shared<QString>(field_->text());
    const QLineEdit* field = field_;
    connect(field, &QLineEdit::textChanged, this, [field, held](const QString& text) {
        if (!field->isModified()) *held = text;
    });
    connect(field, &QLineEdit::editingFinished, this, [field, held] { *held = field->text(); });
    in_use = [held] { return *held; };
}

void number_validator::set_range(double start, double end) {
    start_ = start;
    end_ = end;
}

QString number_validator::text_of(double v) {
    QString text = QString::number(v, 'f', 6);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

QValidator::State number_validator::validate(QString& input, int& pos) const {
    if (field_ && !field_->isModified()) return Acceptable;
    const parsed p = parse(input, decimals_);
    // The range's own ends are valid texts also where they hold more decimals than may be typed.
    if (p.kind == parsed::refused) return input == text_of(start_) || input == text_of(end_) ? Acceptable : Invalid;
    if (p.kind == parsed::no_digits) return Intermediate;
    if (p.value > end_ && p.value > 0.0) {
        input = text_of(end_);
        pos = int(input.size());
        return Acceptable;
    }
    if (p.value < start_ || p.value > end_ || input != text_of(p.value)) return Intermediate;
    return Acceptable;
}

number_validator::ending_text number_validator::ending(const QString& text) const {
    const parsed p = parse(text, decimals_);
    if (p.kind == parsed::number) {
        if (p.value < start_) return {text_of(start_), true};
        if (p.value > end_) return {text_of(end_), true};
        return {text_of(p.value), true};
    }
    if (p.kind == parsed::no_digits && in_use) return {in_use(), false};
    return {text, false};
}

void number_validator::fixup(QString& input) const { input = ending(input).text; }

}  // namespace kv
