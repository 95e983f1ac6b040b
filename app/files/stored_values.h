#pragma once

#include <cstdint>

#include <QPointF>
#include <QVariant>

/// Values read from the settings store, made safe where they are read. The store is a text file anyone can edit
/// (and older versions wrote other types): a value may come back as any text. Each reader names the range its
/// control accepts and the default the control starts with; what cannot be read as a number, or is not finite,
/// gives the default, so that nothing the store holds reaches the window unchecked, or is written back.
namespace stored_values {

/// A whole number in [low, high]: out-of-range values are clamped; texts with a fraction ("20.5") are cut to the
/// whole number; anything else (absent, "abc", "nan", "inf") gives fallback.
int whole(const QVariant& stored, int fallback, int low, int high);

/// A whole number that names one of a few choices (a key colour, a background type): a value outside [low, high]
/// gives fallback, as does anything that is no whole number.
int choice(const QVariant& stored, int fallback, int low, int high);

/// The main view's background type: 0 transparent, 1 white, 2 black; any other whole number names the background
/// image (3); anything that is no whole number gives 0.
int background_type(const QVariant& stored);

/// A real number in [low, high], clamped; anything that is not a finite number gives fallback.
double real(const QVariant& stored, double fallback, double low, double high);

/// A real number that lies in [low, high] and is finite; anything else gives fallback (a value outside the range
/// is no value the control could have set, and its nearest end would mean something else).
double real_within(const QVariant& stored, double fallback, double low, double high);

/// A size stored in megabytes as bytes: 0 to 2^31 - 1 megabytes; anything that is no number gives 0.
std::int64_t megabytes(const QVariant& stored);

/// A point whose coordinates are finite and within [-limit, limit]; otherwise fallback.
QPointF point(const QVariant& stored, QPointF fallback, double limit);

/// A colour as the store keeps it (32-bit ARGB, written as an unsigned number): anything else gives fallback.
unsigned argb(const QVariant& stored, unsigned fallback);

}  // namespace stored_values
