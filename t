89368 kB 4.80 s 2.40 u 0.38 s /work/ecosim-base -j 3
