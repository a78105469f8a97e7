#pragma once

class QWidget;

// Fixes a widget's width to hold about `chars` average characters of its font.
void set_width_in_chars(QWidget* widget, int chars);
