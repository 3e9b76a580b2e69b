# The data of a fit: responses coded 1 (upper) and 0 (lower), the cells
# of its condition columns, and the checks of the data before any fit.

# Row numbers for messages: the first five of rows, and how many there
# are when more.
row_list <- function(rows) {
  s <- paste(utils::head(rows, 5), collapse = ", ")
  if (length(rows) > 5L) paste0(s, ", ... (", length(rows), " rows)") else s
}

# The label of the upper boundary among the responses r. Labels that say
# which is which need no upper: "upper"/"lower", TRUE/FALSE, 0/1 (1 is
# upper) and 1/2 (2 is upper); any other two labels do, since no order of
# labels such as "correct"/"error" or "left"/"right" tells the boundary.
# name is the column's name for messages.
response_upper <- function(r, upper, name = NULL) {
  what <- if (is.null(name)) "'response'" else sprintf("column '%s'", name)
  labs <- unique(as.character(r[!is.na(r)]))
  if (length(labs) > 2L)
    stop(sprintf("%s must have two values, not %d (%s).", what, length(labs),
                 paste(utils::head(sort(labs), 5), collapse = ", ")),
         call. = FALSE)
  if (!is.null(upper)) {
    if (length(upper) != 1L || is.na(upper))
      stop("'upper' must be a single label of the upper boundary.",
           call. = FALSE)
    upper <- as.character(upper)
    if (length(labs) == 2L && !upper %in% labs)
      stop(sprintf("%s has no label \"%s\" as given by 'upper'; its labels are %s.",
                   what, upper, paste(sort(labs), collapse = ", ")),
           call. = FALSE)
    return(upper)
  }
  if (is.logical(r)) return("TRUE")
  for (known in list(c("upper", "lower"), c("TRUE", "FALSE"), c("1", "0"),
                     c("2", "1")))
    if (all(labs %in% known)) return(known[1])
  stop(sprintf("%s has the labels %s: give 'upper =' the label of the upper boundary.",
               what, paste0("\"", sort(labs), "\"", collapse = ", ")),
       call. = FALSE)
}

# Responses as 1 (upper) and 0 (lower), NA where r is NA; upper as for
# response_upper.
response_code <- function(r, upper, name = NULL) {
  upper <- response_upper(r, upper, name)
  ifelse(is.na(r), NA_real_, as.double(as.character(r) == upper))
}

# Responses x (TRUE for the upper) in the coding of the user's response
# column r whose upper label is upper (as response_upper gives it): values
# of r's own type, a factor with r's levels. The lower label is r's other
# value, else another level of r's factor, else the partner of a label
# that names its boundary (upper/lower, TRUE/FALSE, 1/0, 2/1).
response_labels <- function(x, r, upper) {
  labs <- if (is.factor(r)) levels(r) else unique(as.character(r[!is.na(r)]))
  lower <- setdiff(labs, upper)[1L]
  if (is.na(lower)) {
    pairs <- c(upper = "lower", `TRUE` = "FALSE", `1` = "0", `2` = "1")
    if (!upper %in% names(pairs))
      stop(sprintf("the responses hold the label \"%s\" only: no label of the lower boundary is known.",
                   upper), call. = FALSE)
    lower <- pairs[[upper]]
  }
  # The two labels as values of r's type, in a copy of r's first value.
  vals <- r[c(1L, 1L)]
  if (is.factor(r)) levels(vals) <- union(levels(r), lower)
  conv <- function(lab) if (is.factor(r)) lab else switch(typeof(r),
    logical = as.logical(lab), integer = as.integer(lab),
    double = as.double(lab), lab)
  vals[1L] <- conv(upper)
  vals[2L] <- conv(lower)
  vals[ifelse(x, 1L, 2L)]
}

# The cells of the condition columns cols, per trial: their combinations
# that occur, named "level.level", or the one cell "all" without columns.
condition_cells <- function(data, cols) {
  if (!length(cols)) return(factor(rep("all", nrow(data))))
  interaction(data[cols], drop = TRUE, sep = ".", lex.order = TRUE)
}

# The levels of the conditions a parameter depends on, per trial.
condition_factor <- function(data, cols) {
  f <- condition_cells(data, cols)
  for (cc in cols) {
    x <- data[[cc]]
    if (is.factor(x) && any(table(x) == 0L))
      stop(sprintf("condition '%s' has a level without trials: %s.", cc,
                   paste(names(which(table(x) == 0L)), collapse = ", ")),
           call. = FALSE)
  }
  f
}

# The times of column rt, checked: numeric, positive, finite and in
# seconds, NA only where cens (trials censored by a deadline) allows. A
# median above 20 s is no two-choice decision: such times are
# milliseconds, which would be fitted as seconds without any other sign.
# Times above 20 s that are many (ms_rows) are milliseconds beside times
# in seconds; group (a participant per trial, or NULL) counts them in
# each participant's times, censored ones aside.
ddm_fit_times <- function(t, rt, cens = FALSE, group = NULL) {
  if (!is.numeric(t))
    stop(sprintf("column '%s' (response times) must be numeric.", rt),
         call. = FALSE)
  cens <- rep_len(cens, length(t))
  bad <- which((is.na(t) & !cens) | (!is.na(t) & (!is.finite(t) | t <= 0)))
  if (length(bad))
    stop(sprintf("column '%s' must hold positive finite times%s; rows %s are not (drop or mend them first).",
                 rt, if (any(cens)) " (or NA after a deadline)" else "",
                 row_list(bad)), call. = FALSE)
  med <- stats::median(t[!is.na(t)])
  if (length(med) && !is.na(med) && med > 20)
    stop(sprintf("column '%s' must hold times in seconds; its median, %s, looks like milliseconds (divide by 1000).",
                 rt, format(med, digits = 4)), call. = FALSE)
  ms <- ms_rows(replace(t, cens, NA), group)
  if (length(ms))
    stop(sprintf("column '%s' mixes units: the times at rows %s look like milliseconds beside times in seconds (convert them to seconds).",
                 rt, row_list(ms)), call. = FALSE)
  as.double(t)
}

# The rows of times t (NA skipped) that are milliseconds among seconds:
# those above 20 s in a group (all of t if group is NULL) where they are
# at least 3 and at least 5% of its times. A lapse of attention that
# long, or a time of the model at its extremes, comes once or twice in
# hundreds of trials (outlying_rows names those); 5% of them is a block
# or session recorded in other units.
ms_rows <- function(t, group = NULL) {
  big <- !is.na(t) & t > 20
  if (!any(big)) return(integer(0))
  if (is.null(group)) group <- rep(1L, length(t))
  n <- tapply(!is.na(t), group, sum)
  k <- tapply(big, group, sum)
  mixed <- names(k)[k >= 3 & k >= 0.05 * n]
  which(big & as.character(group) %in% mixed)
}

# The rows of times t (NA skipped) far beyond the others of their
# response x, per group (a participant per trial, or NULL): a time is
# outlying if it lies above 20 s and above 10 times the 99th percentile
# of the times below it of its response, those of its group when the
# response has fewer than 40 trials (its own percentile would rest on a
# handful); groups of fewer than 20 trials are not looked at. The
# largest times are taken in turn (up to a tenth of the response's, or
# all of a small one's), and all up to the smallest outlying one are
# named, so that several wild times do not hide each other by raising
# the percentile. Diffusion data stay within that (simulated: a boundary
# up to 0.3 at s = 0.1 with drift near 0 or up to 0.6, eta up to 0.35,
# sz, st and a biased start, 300 to 2000 trials: one data set in 10^4
# at a = 0.3, none below), while a lapse of 20 s among times of a few
# seconds stands out.
outlying_rows <- function(t, x, group = NULL) {
  if (is.null(group)) group <- rep(1L, length(t))
  out <- integer(0)
  for (g in split(which(!is.na(t)), group[!is.na(t)])) {
    if (length(g) < 20L) next
    for (r in split(g, x[g])) {
      o <- r[order(t[r], decreasing = TRUE)]
      small <- length(r) < 40L
      J <- if (small) length(r) else max(1L, length(r) %/% 10L)
      hit <- 0L
      for (j in seq_len(J)) {
        if (t[o[j]] <= 20) break
        ref <- if (small) t[setdiff(g, o[seq_len(j)])] else t[o[-seq_len(j)]]
        if (t[o[j]] > 10 * stats::quantile(ref, 0.99, names = FALSE))
          hit <- j
      }
      out <- c(out, o[seq_len(hit)])
    }
  }
  sort(out)
}

# The deadline of each trial of data: NULL for none, a number, or the
# name of a numeric column (NA for no deadline), checked.
ddm_deadlines <- function(data, deadline) {
  if (is.null(deadline)) return(NULL)
  d <- if (is.character(deadline)) data[[deadline]] else deadline
  rep_len(as.double(d), nrow(data))
}

# Whether each trial is censored: its time NA or after its (finite)
# deadline dl (NULL: none is).
ddm_censored <- function(t, dl) {
  if (is.null(dl)) return(rep(FALSE, length(t)))
  is.finite(dl) & (is.na(t) | (!is.na(t) & t > dl))
}

# The times and coded responses of a data set, checked, with the trials
# censored by the deadlines dl (the response may be NA there).
ddm_fit_data <- function(data, rt, response, upper, dl = NULL) {
  cens <- ddm_censored(data[[rt]], dl)
  t <- ddm_fit_times(data[[rt]], rt, cens)
  x <- response_code(data[[response]], upper, response)
  if (anyNA(x[!cens]))
    stop(sprintf("column '%s' has NA at rows %s (drop or mend them first).",
                 response, row_list(which(is.na(x) & !cens))), call. = FALSE)
  if (length(unique(x[!cens])) < 2L)
    stop("the data hold one response only: the model cannot be fitted.",
         call. = FALSE)
  list(t = t, x = x, cens = cens)
}

# The checks of all the data of fit_ddm before any fit, so that messages
# number rows as the user's data does (the fits by participant see their
# own rows only): the participant column by, the times, the responses,
# the condition columns cols, times below a fixed non-decision range
# when no contaminant share allows them, and (a warning) times far beyond
# the others of their response and participant when no contaminant share
# takes them. Returns the label of the upper boundary, which every
# participant's fit then shares.
ddm_check_data <- function(data, rt, response, upper, by, cols, fixed,
                           contaminant, deadline = NULL) {
  # A trial without a participant is an error, as NA times or responses
  # are, not dropped with a warning: fit_ddm fits all the data it is given
  # or none, and one more line of the user's (dropping those rows) is
  # cheaper than estimates missing trials that a warning among many may
  # hide.
  if (!is.null(by) && anyNA(data[[by]]))
    stop(sprintf("column '%s' ('by') has NA at rows %s: drop or mend them first.",
                 by, row_list(which(is.na(data[[by]])))), call. = FALSE)
  cens <- ddm_censored(data[[rt]], ddm_deadlines(data, deadline))
  group <- if (!is.null(by)) data[[by]]
  t <- ddm_fit_times(data[[rt]], rt, cens, group)
  r <- data[[response]]
  if (anyNA(r[!cens]))
    stop(sprintf("column '%s' has NA at rows %s (drop or mend them first).",
                 response, row_list(which(is.na(r) & !cens))), call. = FALSE)
  upper <- response_upper(r, upper, response)
  for (cc in cols) {
    na <- which(is.na(data[[cc]]))
    if (length(na))
      stop(sprintf("condition column '%s' has NA at rows %s (drop or mend them first).",
                   cc, row_list(na)), call. = FALSE)
  }
  if (is.numeric(fixed$Ter) && is.numeric(fixed$st) && all(contaminant == 0)) {
    low <- fixed$Ter - fixed$st / 2
    below <- which(t <= low)
    if (length(below))
      stop(sprintf("rows %s have times at or below the fixed non-decision range (Ter - st/2 = %s), which the model cannot produce: free 'Ter' or 'st', or allow a share of such trials with the 'contaminant' argument.",
                   row_list(below), format(low)), call. = FALSE)
  }
  if (all(contaminant == 0)) {
    seen <- replace(t, cens, NA)
    far <- outlying_rows(seen, as.character(r) == upper, group)
    if (length(far))
      warning(sprintf("column '%s' has times far beyond the others of their response%s at rows %s (%s s): allow a share of contaminant trials with the 'contaminant' argument, or remove these rows.",
                      rt, if (!is.null(by)) sprintf(" and '%s'", by) else "",
                      row_list(far),
                      paste(signif(utils::head(t[far], 5), 4),
                            collapse = ", ")), call. = FALSE)
  }
  upper
}
