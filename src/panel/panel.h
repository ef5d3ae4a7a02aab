// The control panel: the frame shared by its three sections and the view-mode section at the top.
//
// The panel is redrawn on every frame. A press runs every widget test in a fixed order (the painting tools,
// the display scale, then the view modes), a drag moves whatever knob or handle the press grabbed, and a
// release rebuilds the matrix texture after a gain drag and lets go of everything.
#pragma once

// GLUT callbacks of the panel window.
void renderScenepanel();
void processMousepanel(int button, int state, int x, int y);
void processMouseActiveMotionpanel(int x, int y);

// Draws the view-mode section.
void draw_toppanel();

// The widget tests of a press at panel coordinates (px, py), all of them, in the panel's order.
void pressPanelWidgets(float px, float py);

// The left-column buttons of the view-mode section (with "Bind Selection" among them), then the widgets
// of the current mode: the column or row arrows, or "Update".
void pressModeButtons(float px, float py);
void pressModeWidgets(float px, float py);

// The drag steps of every section, each acting only while its knob or handle is grabbed. Inside the panel
// a position beyond a knob's travel leaves the knob where it was; with the pointer outside the panel
// (pointer_outside) the knob follows it up to the end of its travel and stops there.
void dragPanelWidgets(float px, float py, bool pointer_outside = false);

// What a release does after the mapping: the gain's texture rebuild, the pointer record, every flag off.
void releasePanel(float px, float py);
