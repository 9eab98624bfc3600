// The interface: one module in sections, in the order the page starts up.
import { createBridge } from "./juce-bridge.js";

// Data and tables: the bridge, taken once; null in a plain browser.
export const bridge = createBridge();
