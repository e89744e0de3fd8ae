#pragma once

// What the control kit sets up once per run: the printer colour snapshot,
// the column-value filter pop-up (stay-on-top) and its captions. The
// program runs HVKitStartUp after the error display exists and before the
// splash, and HVKitShutDown before the settings and the resource store go;
// the shutdown also frees the date edits' shared calendar pop-up, so that no
// widget is left for static destruction. Main thread only.
void HVKitStartUp();
void HVKitShutDown();
