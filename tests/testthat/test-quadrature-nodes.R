# The node tables of ddmdist's fixed quadrature rules against rules
# computed afresh in R: Gauss-Legendre by Newton's iteration on the
# Legendre recurrence, Gauss-Kronrod by the degrees it integrates exactly,
# Clenshaw-Curtis by its closed form, the cosines by cos().

nodes <- function() .Call(velkor:::C_ddm_quadrature_nodes)

# The roots of P_n (descending, non-negative half) and the weights
# 2/((1 - x^2) P_n'(x)^2), by Newton's iteration from Tricomi's guess.
legendre_rule <- function(n) {
  m <- (n + 1) %/% 2
  k <- seq_len(m)
  x <- cos(pi * (k - 0.25) / (n + 0.5))
  for (it in 1:100) {
    p0 <- rep(1, m); p1 <- x
    if (n == 1) { p <- p1; dp <- rep(1, m) } else {
      for (j in 2:n) {
        p2 <- ((2 * j - 1) * x * p1 - (j - 1) * p0) / j
        p0 <- p1; p1 <- p2
      }
      p <- p1
      dp <- n * (x * p1 - p0) / (x^2 - 1)
    }
    dx <- p / dp
    x <- x - dx
    if (max(abs(dx)) < 1e-17) break
  }
  # P_n' at the final nodes, from the recurrence once more.
  p0 <- rep(1, m); p1 <- x
  if (n > 1) for (j in 2:n) {
    p2 <- ((2 * j - 1) * x * p1 - (j - 1) * p0) / j
    p0 <- p1; p1 <- p2
  }
  dp <- if (n == 1) rep(1, m) else n * (x * p1 - p0) / (x^2 - 1)
  if (n %% 2 == 1) x[m] <- 0
  if (n %% 2 == 1 && n > 1) {
    # P_n'(0) for odd n: n P_{n-1}(0).
    q <- 1
    for (j in seq(2, n - 1, by = 2)) q <- -q * (j - 1) / j
    dp[m] <- n * q
  }
  list(x = x, w = 2 / ((1 - x^2) * dp^2))
}

ulps <- function(x, ref) abs(x - ref) / (.Machine$double.eps * pmax(abs(ref), 2^-10))

test_that("the Gauss-Legendre tables hold the rules of 1 to 32 points", {
  tab <- nodes()
  first <- tab$gauss_first
  expect_identical(length(first), 33L)
  worst <- c(x = 0, w = 0)
  for (n in 1:32) {
    i <- first[n] + seq_len((n + 1) %/% 2)
    ref <- legendre_rule(n)
    worst["x"] <- max(worst["x"], ulps(tab$gauss_x[i], ref$x))
    worst["w"] <- max(worst["w"], ulps(tab$gauss_w[i], ref$w))
  }
  # The weights computed here lose up to some 150 ulps to the
  # recurrence (P_n' enters squared); the moments below check them closely.
  expect_lt(worst[["x"]], 4)
  expect_lt(worst[["w"]], 256)
})

test_that("each Gauss-Legendre rule integrates the monomials up to degree 2n - 1 exactly", {
  tab <- nodes()
  first <- tab$gauss_first
  worst <- 0
  for (n in 1:32) {
    i <- first[n] + seq_len((n + 1) %/% 2)
    h <- tab$gauss_x[i]
    x <- c(-h, rev(h[h > 0]))
    w <- c(tab$gauss_w[i], rev(tab$gauss_w[i][h > 0]))
    for (k in 0:(2 * n - 1)) {
      exact <- if (k %% 2 == 0) 2 / (k + 1) else 0
      worst <- max(worst, abs(sum(w * x^k) - exact))
    }
  }
  expect_lt(worst, 2e-15)
})

test_that("the 15-point Kronrod and 7-point Gauss rules integrate their degrees exactly", {
  tab <- nodes()
  x <- c(-tab$xgk[1:7], 0, rev(tab$xgk[1:7]))
  w <- c(tab$wgk[1:7], tab$wgk[8], rev(tab$wgk[1:7]))
  xg <- c(-tab$xgk[c(2, 4, 6)], 0, rev(tab$xgk[c(2, 4, 6)]))
  wg <- c(tab$wg[1:3], tab$wg[4], rev(tab$wg[1:3]))
  cases <- rbind(data.frame(rule = "kronrod", k = 0:22),
                 data.frame(rule = "gauss", k = 0:13))
  for (r in seq_len(nrow(cases))) {
    k <- cases$k[r]
    exact <- if (k %% 2 == 0) 2 / (k + 1) else 0
    got <- if (cases$rule[r] == "kronrod") sum(w * x^k) else sum(wg * xg^k)
    expect_lt(abs(got - exact), 4e-16, label = paste(cases$rule[r], k))
  }
  # The Gauss nodes among the Kronrod ones are the roots of P_7.
  expect_lt(max(ulps(tab$xgk[c(2, 4, 6)], legendre_rule(7)$x[1:3])), 4)
})

test_that("the Clenshaw-Curtis weights and cosines follow their closed forms", {
  tab <- nodes()
  worst <- 0
  for (r in 1:4) {
    N <- c(8, 16, 32, 64)[r]
    j <- 0:(N / 2)
    k <- seq_len(N / 2)
    b <- ifelse(k == N / 2, 1, 2)
    cj <- ifelse(j == 0 | j == N, 1, 2)
    ref <- vapply(j, function(jj)
      cj[jj + 1] / N * (1 - sum(b * cos(2 * k * jj * pi / N) / (4 * k^2 - 1))), 0)
    got <- tab$cc_w[tab$cc_first[r] + j + 1]
    worst <- max(worst, ulps(got, ref))
  }
  expect_lt(worst, 16)
  expect_lt(max(abs(tab$cc_cos - cos((0:32) * pi / 64))), 2e-16)
  expect_lt(max(abs(tab$cheb_cos - cos((0:31) * pi / 16))), 2e-16)
})
