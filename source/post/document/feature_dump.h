// The fields of a post feature as one JSON object, in the order its
// stream writes them (the text of `tevlor post ... Feature dump`).
#pragma once

#include <string>

class CQVPostPlot;

std::string FeatureFieldsJson(CQVPostPlot& feature);
