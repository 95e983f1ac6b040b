/*
 * Passes the public calls on to an owned details object, which does the grabbing and sampling and
 * emits this object's signals; a size below 1 is raised to 1 on the way.
 */
#include "kv/widgets/kit/colorpicker/colorpicker.h"

#include <kv/widgets/kit/colorpicker/colorpicker_details.h>

namespace kv {

colorpicker::colorpicker(QObject* parent) : QObject(parent), details(new colorpicker_details(this)) {}

colorpicker::~colorpicker() { delete details; }

void colorpicker::start_pick(int size) { details->start_pick(size <= 0 ? 1 : size); }

void colorpicker::start_pick() { start_pick(1); }

void colorpicker::stop_pick() { details->stop_pick(); }

void colorpicker::set_show_overlay(bool show) { details->show_overlay = show; }

bool colorpicker::is_picking() const { return details->running; }

}  // namespace kv
