#pragma once

#include <QSize>
#include <QString>

class QWidget;

// Window positions, sizes and states remembered in the per-program ini file of
// the GRD folder, one section per window class (the class's meta-object name,
// so every window class that uses these needs Q_OBJECT). Position and size are
// stored only while the window is in its normal state, so a maximized window
// keeps the bounds it returns to.

// Restores the window's position, size (not for dialogs) and state, kept
// wholly on the free area of the screen it lies on most (the primary screen
// when on none): a stored size larger than that area is cut to it, and the
// window is moved only as far as needed to lie within it. A stored size
// below the smallest the window is designed for (its minimum size, and what
// its layout needs at least) in either direction, zero or negative included,
// is taken as absent: the window keeps the size it was made with. Name is not
// used.
void gloOrvelLib_LoadFormPosition(QWidget* Form, const QString& Name);
// Whether a size is stored for the window (its class's section has one) that
// LoadFormPosition takes (see there).
bool gloOrvelLib_FormSizeStored(const QWidget* Form);
// For a window without a stored size: resizes it to Wanted, cut to the free
// area of the screen it lies on, and centres it on that area.
void gloOrvelLib_SizeFormWithinScreen(QWidget* Form, const QSize& Wanted);
// Stores them; a file that cannot be written raises. Name is not used.
void gloOrvelLib_SaveFormPosition(QWidget* Form, const QString& Name);

// A window whose left edge lies on no monitor (strictly inside its width) is
// centred on the primary screen; one whose top lies above or below the
// monitor its left edge is on gets a top centred on that monitor's height.
void gloOrvelLib_KeepFormOnMonitor(QWidget* Form);

// Gives the control the focus only when it and every parent are visible and enabled.
void gloOrvelLib_SafeSetFocus(QWidget* Control);
