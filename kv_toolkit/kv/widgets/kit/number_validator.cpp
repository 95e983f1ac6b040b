#include "kv/widgets/kit/number_validator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QLineEdit>

namespace kv {

namespace {

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// A comma is a decimal mark as the point is, in every language: German and French write one. Read the same whatever
// the locale; an ended number is written with the point.
bool is_decimal_mark(QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(','); }

struct parsed {
    enum { refused, no_digits, number } kind = refused;
    double value = 0.0;
};

int digits_from(const QString& text, int i) {
    const int from = i;
    while (i < int(text.size()) && is_digit(text[i])) ++i;
    return i - from;
}

// Optional sign, digits, and a decimal mark with at most `decimals` digits after it. In a whole-number field a mark
// between digits followed by a group of three digits groups thousands ("6,000" and "6.000" are 6000, "1,234,567"),
// as English and German write large numbers; any other mark ends the whole part and the digits after it are
// dropped ("12.5" is 12). A group still being typed (one or two digits) is such an end until its third digit.
parsed parse(const QString& text, int decimals) {
    parsed p;
    const int n = int(text.size());
    int i = 0;
    const bool negative = i < n && text[i] == QLatin1Char('-');
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) ++i;
    const int whole_from = i;
    i += digits_from(text, i);
    QString whole = text.mid(whole_from, i - whole_from);
    QString fraction;
    if (decimals <= 0) {
        while (i < n && is_decimal_mark(text[i])) {
            const int group = digits_from(text, i + 1);
            if (!whole.isEmpty() && group == 3) {
                whole += text.mid(i + 1, 3);
                i += 4;
                continue;
            }
            // The mark ends the whole part: nothing but the digits it drops may follow, and there are none to drop
            // from a mark before any digit.
            if (whole.isEmpty() && group > 0) return p;
            i += 1 + group;
            if (i != n) return p;
        }
    } else if (i < n && is_decimal_mark(text[i])) {
        const int from = ++i;
        i += digits_from(text, i);
        fraction = text.mid(from, i - from);
        if (fraction.size() > decimals) return p;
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
    // The range's own ends are valid texts also where they hold more decimals than may be typed.
    if (input == text_of(start_) || input == text_of(end_)) return Acceptable;
    const parsed p = parse(input, decimals_);
    if (p.kind == parsed::refused) return Invalid;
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
