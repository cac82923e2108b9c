#pragma once
// The kit's process-wide sample records: each is converted from its model's sample maps on its first read,
// one map after the other with the model's fromJson, and every later read gives the same object. They are
// never changed and live for the process. UI thread (the first read may come from any one thread; C++
// static initialisation makes it safe).

#include "kit/model/category_model.h"
#include "kit/model/review_model.h"

#include <QList>

const OverallRatingModel &overallRatingDummyData();
const QList<CategoryModel> &categoriesDummyData();
const QList<DummyColorModel> &colorDummyData();
