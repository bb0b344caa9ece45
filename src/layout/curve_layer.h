// layout/curve_layer: a parameter layer without numbers of its own, whose
// value comes from a `curve` child: keyed points through a Spline, or the
// animated transform of one frame of a mesh file.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "layout/layout.h"

// Evaluates curve layer `layer` with its fade weight w, its local time and its
// effective start and end. Writes v and answers whether anything was produced
// (a `points` without point, pointKey or file produces nothing, and so does a
// curve nested more than eight deep inside other curves' parameters).
bool EvaluateCurveLayer(const LayoutElement& layer, float w, float local, float start, float end,
                        LayoutValue& v);

// Source of a mesh frame's transform for the `file` form of `points`: loads
// `file` (get-or-create), poses animation set 0 at `time` and writes the
// combined transform of frame `frame` as a row-major 4x4 matrix in the
// row-vector convention (translation in elements 12..14). The matrix arrives
// as the identity and stays so when no frame has that name. Answers false when
// the mesh cannot be loaded. Installed by the mesh code (a hook, because meshes
// sit above the layout tree); without it the `file` form produces nothing.
using CurveFrameSource =
    std::function<bool(const std::string& file, const std::string& frame, float time, float matrix[16])>;
void SetCurveFrameSource(CurveFrameSource source);

// Splits a row-vector transform into scale, rotation angles (degrees about X,
// then Y, then Z, so that S x Rx x Ry x Rz x T rebuilds it) and translation.
void DecomposeFrameTransform(const float matrix[16], float scale[3], float rotationDegrees[3],
                             float translation[3]);
