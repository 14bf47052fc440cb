// The post document's batch task lists. The document's own list (its
// `batchProcessor`) is its batch results processing object, CBRPBatch:
// the tasks in their order, the log and the run, with the stored form the
// document archive holds.
#pragma once

#include "post/export/CBRPBatch.h"

using CBatchTaskList = CBRPBatch;
