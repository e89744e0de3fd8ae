/*
 * Defines the recording switch, on from the program's start.
 */
#include "common/except_record.h"

std::atomic<bool> ExceptRecordFlg{true};
