// Globals the page's classic scripts define for its modules.
interface Window {
  __JUCE__: any;
  VEMO_PARAMS: any;
  VEMO_ALIGN: any;
  vemoAlign: any;
}
declare var VEMO_PARAMS: any;
