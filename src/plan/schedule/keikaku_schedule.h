#pragma once

class TKoutei;

// Sets SaichiCalcSkipFlg on every predecessor of the step, their
// predecessors and so on (a step already flagged is not walked again, so a
// cycle ends and every step is visited once).
void MarkPredecessorsRecursive(TKoutei* Koutei);
