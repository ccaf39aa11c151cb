// What a measuring instrument reads off printed dots.
//
// A printed area is described by its dot mix: the share of the area each dot
// combination covers (a combination being the dot codes of every plane on
// one pixel). Turning a mix into colour is a model of the paper and inks; the
// ink model of the preview is one (`InkModelDots`), and a pack built from a
// real printer's measurements, or a second model of a printer used to test the
// characterisation, is another. Everything that measures prints (the patch
// targets, the colour report) goes through this interface, so any model can
// stand in for the printer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "colour/ink_model.h"

namespace inkdot::colour {

// The dot combinations an area carries: (combination, share of the area),
// the shares summing to 1, each combination once. Combination e of planes
// of `inks` at `bits` carries code (e >> (bits x k)) & mask of ink k, as
// InkModel::combinations numbers them.
using DotMix = std::vector<std::pair<uint32_t, double>>;

// The mean reflectance of a mix, from the reflectance of each combination
// (the eye's and the instrument's average, in linear light).
Linear mixReflectance(const DotMix& mix, std::span<const Linear> look);

class PrintedDots {
public:
    virtual ~PrintedDots() = default;
    // What the model is, in a few words, for reports and summaries.
    virtual std::string name() const = 0;
    // The reflectance of bare paper (the white relative Lab is taken to).
    virtual Linear paper() const = 0;
    // Reads areas printed with planes of `inks` at `bits` dots.
    using Reader = std::function<Linear(const DotMix&)>;
    virtual Reader reader(std::span<const InkId> inks, int bits) const = 0;
};

// The ink model as an instrument: a mix is the average of its combinations.
class InkModelDots : public PrintedDots {
public:
    explicit InkModelDots(InkModel model) : model_(std::move(model)) {}
    std::string name() const override { return "ink model " + model_.media; }
    Linear paper() const override { return model_.paper; }
    Reader reader(std::span<const InkId> inks, int bits) const override {
        return [look = model_.combinations(inks, bits)](const DotMix& mix) {
            return mixReflectance(mix, look);
        };
    }
    const InkModel& model() const { return model_; }

private:
    InkModel model_;
};

}  // namespace inkdot::colour
