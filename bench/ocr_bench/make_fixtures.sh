#!/usr/bin/env bash
# Regenerates the benchmark frames with the test renderer:
#   bench/ocr_bench/make_fixtures.sh build/release/bin/ocr_render_fixture
set -euo pipefail
render=${1:?path to ocr_render_fixture}
out=$(dirname "$0")/fixtures
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$render" "$out/menu_1920x1080.png" 1920 1080 FF1A1D24 \
  坠入深渊 860 110 52 \
  "当前层数 3" 80 60 30 \
  "剩余时间 02:45" 1600 60 30 \
  选择烛芯 140 260 38 \
  获得烛芯 620 260 38 \
  选择遗物 1100 260 38 \
  获得祝福 1500 260 38 \
  击败所有敌人 200 460 34 \
  前往传送点 760 470 34 \
  探索详情 1380 480 34 \
  复活 120 700 46 \
  返回 1700 720 36 \
  开始探索 1460 880 32 \
  确定 900 900 42 \
  继续探索 1460 980 32 >/dev/null
"$render" "$out/menu_1280x720.png" 1280 720 FF22262E \
  坠入深渊 560 80 36 \
  选择烛芯 90 200 28 \
  获得烛芯 420 200 28 \
  复活 80 460 32 \
  开始探索 960 580 24 \
  确定 600 600 30 \
  继续探索 960 650 24 >/dev/null
