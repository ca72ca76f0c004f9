// The lumenvas calls the mixer frames use, on a 2D canvas context.
const ctx = document.getElementById("screen").getContext("2d");

function setFill(style) {
  if (typeof style === "string") {
    ctx.fillStyle = style;
    return;
  }
  const [x0, y0, x1, y1] = style.rect;
  const gradient = ctx.createLinearGradient(x0, y0, x1, y1);
  for (const [at, colour] of style.stops) gradient.addColorStop(at, colour);
  ctx.fillStyle = gradient;
}

function run(command) {
  const a = command.args;
  switch (command.call) {
    case "clearRect": ctx.clearRect(a[0], a[1], a[2], a[3]); break;
    case "fillStyle": setFill(a[0]); break;
    case "strokeStyle": ctx.strokeStyle = a[0]; break;
    case "fillRect": ctx.fillRect(a[0], a[1], a[2], a[3]); break;
    case "fillRoundRect": ctx.beginPath(); ctx.roundRect(a[0], a[1], a[2], a[3], a[4]); ctx.fill(); break;
    case "fillCircle": ctx.beginPath(); ctx.arc(a[0], a[1], a[2], 0, 2 * Math.PI); ctx.fill(); break;
    case "font": ctx.font = a[0].replace("ProximaNova", "sans-serif"); break;
    case "textAlign": ctx.textAlign = a[0]; break;
    case "fillText": ctx.fillText(a[0], a[1], a[2]); break;
    case "lineWidth": ctx.lineWidth = a[0]; break;
    case "beginPath": ctx.beginPath(); break;
    case "arc": ctx.arc(a[0], a[1], a[2], a[3], a[4], a[5]); break;
    case "stroke": ctx.stroke(); break;
    case "drawFrame": break;
    default: throw new Error("no replay for " + command.call);
  }
}

function drawFrame(frame) {
  for (const command of frame) run(command);
  ctx.getImageData(0, 0, 1, 1);
}

function quantile(values, q) {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

drawFrame(frames[0]);  // warm up
const burstStart = performance.now();
for (const frame of frames) drawFrame(frame);
const burstMs = (performance.now() - burstStart) / frames.length;
const latencies = [];
for (const frame of frames) {
  const start = performance.now();
  drawFrame(frame);
  latencies.push(performance.now() - start);
}
document.getElementById("result").textContent =
  `browser: burst ${burstMs.toFixed(3)} ms/frame, one at a time median ${quantile(latencies, 0.5).toFixed(3)} ms, ` +
  `p99 ${quantile(latencies, 0.99).toFixed(3)} ms (${frames.length} frames)`;
