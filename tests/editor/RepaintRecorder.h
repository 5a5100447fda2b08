#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quillfen::viewtest
{

/** A desktop window whose peer records every area a repaint asks for, and paints
    them only when the test says, so a test sees exactly what the components inside
    invalidate, with no display server and no clock involved.
*/
class RepaintRecorder final : public juce::Component
{
public:
    explicit RepaintRecorder (juce::Component& contentToShow)
    {
        setOpaque (true);
        addAndMakeVisible (contentToShow);
        setSize (contentToShow.getWidth(), contentToShow.getHeight());
        addToDesktop (0);
        setVisible (true);
        areas.clear();
    }

    ~RepaintRecorder() override
    {
        removeFromDesktop();
        removeAllChildren();
    }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new Peer (*this, styleFlags); }

    /** Paints what has been asked for since the last paint, as a window's next frame does. */
    void paintPending()
    {
        if (pending.isEmpty())
            return;

        if (frame.getWidth() != getWidth() || frame.getHeight() != getHeight())
            frame = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true,
                                 juce::SoftwareImageType());

        juce::Graphics g (frame);
        g.reduceClipRegion (pending);
        pending.clear();
        paintEntireComponent (g, true);
    }

    /** Every area asked for since the last clear, in this window's coordinates. */
    std::vector<juce::Rectangle<int>> areas;

    /** Asked-for areas that overlap c's bounds in this window. */
    int countOver (const juce::Component& c) const
    {
        const auto bounds = getLocalArea (&c, c.getLocalBounds());
        int n = 0;

        for (const auto& a : areas)
            n += a.intersects (bounds) ? 1 : 0;

        return n;
    }

    /** All the pixels asked for, overlaps counted twice. */
    long long pixelsAskedFor() const
    {
        long long total = 0;

        for (const auto& a : areas)
            total += (long long) a.getWidth() * a.getHeight();

        return total;
    }

private:
    juce::RectangleList<int> pending;
    juce::Image frame;

    struct Peer final : juce::ComponentPeer
    {
        Peer (RepaintRecorder& ownerIn, int flags) : juce::ComponentPeer (ownerIn, flags), owner (ownerIn) {}

        void repaint (const juce::Rectangle<int>& area) override
        {
            owner.areas.push_back (area);
            owner.pending.add (area);
        }

        void performAnyPendingRepaintsNow() override {}

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        using juce::ComponentPeer::localToGlobal;
        using juce::ComponentPeer::globalToLocal;
        void setMinimised (bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
        juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return true; }
        void grabFocus() override {}
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "recorder" }; }

        RepaintRecorder& owner;
        juce::Rectangle<int> bounds;
    };
};

} // namespace quillfen::viewtest
